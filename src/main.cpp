#include "Ferrow/Launch/ProgramEntry.h"

#include <csignal>

int main(int argc, char* argv[])
{
    // A closed pipe to an rclone child must be an error on the write, never the end of Ferrow.
    std::signal(SIGPIPE, SIG_IGN);
    // The self-update and diagnostic modes join the entry with their own parts of the application.
    return Ferrow::ProgramEntry::run(argc, argv, {});
}
