// How a step ended; the command turns it into the exit status.
#pragma once

enum class Outcome {
  done,          // finished, or nothing to do
  failed,        // a fatal failure, already logged: status 1
  malformed,     // "exec-opts" is not an array: status 2
  notChanged,    // a file left as it was for a reason already logged; the run goes on: status 1
  rebootNeeded,  // the status report: what runs differs from what the next boot gives: status 3
  notSwitched,   // the status report: neither switched nor waiting for a reboot: status 4
  cannotSwitch,  // the status report: this systemd has no legacy hierarchy: status 5
};
