// The helper mode of the host program: "gwhost parallel-helper ...", started by a gwhost that runs
// a parallel section, serves the partitions its main process announces on a named pipe.
#pragma once

// Runs the helper mode with the words after "parallel-helper"; the exit status (0 when every
// partition it was given ran and was answered, 1 when not, 2 on bad arguments).
int gwhost_run_helper(int argc, char** argv);
