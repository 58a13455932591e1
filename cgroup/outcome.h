// How an editing step ended; the command turns it into the exit status.
#pragma once

enum class Outcome {
  done,       // finished, or nothing to do
  failed,     // a fatal failure, already logged: status 1
  malformed,  // "exec-opts" is not an array: status 2
};
