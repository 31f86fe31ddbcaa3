#include "Ferrow/Launch/ProgramEntry.h"

#include <csignal>

int main(int argc, char* argv[])
{
    // A closed pipe to an rclone child must be an error on the write, never the end of Ferrow.
    std::signal(SIGPIPE, SIG_IGN);
    return Ferrow::ProgramEntry::run(argc, argv, Ferrow::ProgramEntry::liveModes());
}
