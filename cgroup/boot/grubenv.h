// GRUB's environment block, /boot/grub2/grubenv, as grub-editenv writes
// it: exactly 1024 bytes, the header line, one name=value line for each
// variable (a backslash before each backslash and newline of a value), and
// '#' filling the rest. EL 8's loader entries take their command line from
// its kernelopts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr size_t grubEnvSize = 1024;
constexpr std::string_view grubEnvHeader = "# GRUB Environment Block\n";

struct GrubEnvVar {
  std::string name, value;  // the value as GRUB reads it, without its backslashes
};

// The variables of a block, in its order; false when the bytes are not a
// block as grub-editenv writes it (another size, no header, a line without
// '=' or a value without its newline).
bool readGrubEnv(std::string_view block, std::vector<GrubEnvVar>& vars);

// The value of the variable; empty when it is not set.
std::string grubEnvValue(const std::vector<GrubEnvVar>& vars, std::string_view name);

enum class GrubEnvEdit {
  done,       // out holds the new block (the old bytes when nothing changed)
  notSet,     // no kernelopts in the block
  malformed,  // not a block as grub-editenv writes it
  tooLong,    // the new value would not fit in the 1024 bytes
};

// kernelopts with the argument (a c1 replaced, else c0 appended as a word,
// and with force the force word beside it), its line rewritten in place
// and the '#' filling shortened or lengthened to keep the block 1024 bytes.
GrubEnvEdit editGrubEnv(std::string_view block, bool force, std::vector<std::string>& messages, std::string& out);

// kernelopts without the words systemd reads as the legacy setting.
GrubEnvEdit undoGrubEnv(std::string_view block, std::vector<std::string>& messages, std::string& out);

// The block without the '#' filling after its last line: what is shown of it.
std::string_view grubEnvShown(std::string_view block);
