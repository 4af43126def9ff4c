#pragma once
// norvax-bench's exit statuses, for one command and for watch alike.

constexpr int exitOk = 0;
constexpr int exitErrorReply = 1; // a command that the rack answered with "error:"
constexpr int exitNoSuchCard = 1; // watch: a card named that is not in the rack
// The channel cannot be reached, is served by another user, breaks or does not answer in time.
constexpr int exitUnreachable = 2;
// The command line is wrong: an unknown command or option, a missing or extra argument.
constexpr int exitUsage = 2;
// Whatever the command: its output could not be written (a full disk, a closed stream).
constexpr int exitCannotWrite = 2;
// recording: the file is not a whole recording.
constexpr int exitBadRecording = 2;
// check: the file would stop a program's start, which exits with 2 too.
constexpr int exitBadFile = 2;
// __complete: the word being typed is a file name, for the shell to complete (norvax-bench.bash).
constexpr int exitCompleteFileName = 10;
