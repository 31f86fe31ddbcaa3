#include "Ferrow/Launch/ProgramEntry.h"
#include "VeyLogKit/VeyLog.h"

#include <csignal>

int main(int argc, char* argv[])
{
    // Called from here, so the program itself needs the kit's library: it is then searched before the
    // C library, and every thread started in the process gets the kit's alternate signal stack.
    VeyLogKit::VeyLog::guardThread();
    // A closed pipe to an rclone child must be an error on the write, never the end of Ferrow.
    std::signal(SIGPIPE, SIG_IGN);
    return Ferrow::ProgramEntry::run(argc, argv, Ferrow::ProgramEntry::liveModes());
}
