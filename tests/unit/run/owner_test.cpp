// Who owns a board's boot files, told from the texts the system keeps:
// os-release's ID, kernel-install's layout, the header of NixOS's
// generated extlinux.conf.
#include <gtest/gtest.h>

#include "run/owner.h"

namespace {

// Table-driven checks for three text readers: osReleaseId, which returns a string, and ukiLayout
// and nixosExtlinux, which return a yes or no. The texts are literals in the tables, so the
// expectations don't depend on the machine running them. Each row becomes its own test: ValuesIn
// feeds the table to a fixture, TEST_P compares the reader's answer with the row's, and the row's
// name labels the result.
struct IdCase {
  const char* name;
  std::string_view text;
  // Empty when the text has no ID line: version_id_alone and empty both expect "", so a missing ID
  // is an ordinary result, not an error.
  std::string id;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of IdCase.
// Without it a failure would dump the struct's raw bytes.
void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

const IdCase idCases[] = {
    {"nixos", "ANSI_COLOR=\"1;34\"\nBUG_REPORT_URL=\"https://github.com/NixOS/nixpkgs/issues\"\nBUILD_ID=\"24.05.20240605.805a384\"\n"
              "HOME_URL=\"https://nixos.org/\"\nID=nixos\nLOGO=\"nix-snowflake\"\nNAME=NixOS\nPRETTY_NAME=\"NixOS 24.05 (Uakari)\"\n"
              "VERSION_CODENAME=uakari\nVERSION_ID=\"24.05\"\n",
     "nixos"},
    {"haos", "NAME=\"Home Assistant OS\"\nVERSION=\"16.2\"\nID=haos\nVERSION_ID=16.2\nPRETTY_NAME=\"Home Assistant OS 16.2\"\n", "haos"},
    // meta-balena quotes it.
    {"balena_quoted", "ID=\"balena-os\"\nNAME=\"balenaOS\"\nVERSION=\"5.3.10\"\n", "balena-os"},
    {"ubuntu_core", "NAME=\"Ubuntu Core\"\nVERSION=\"24\"\nID=ubuntu-core\nPRETTY_NAME=\"Ubuntu Core 24\"\nVERSION_ID=\"24\"\n",
     "ubuntu-core"},
    {"single_quotes", "ID='nixos'\n", "nixos"},
    // ID_LIKE and VERSION_ID are other names, and an ID of a derivative
    // names itself, not the one it is like.
    {"id_like_is_not_id", "ID=debian-derived\nID_LIKE=nixos\n", "debian-derived"},
    {"version_id_alone", "VERSION_ID=24\n", ""},
    {"commented", "#ID=nixos\nID=debian\n", "debian"},
    // The last one counts, as the shell sourcing it keeps it.
    {"last_wins", "ID=debian\nID=nixos\n", "nixos"},
    {"crlf", "ID=nixos\r\n", "nixos"},
    {"no_newline", "ID=ubuntu-core", "ubuntu-core"},
    {"blanks_before", "  ID=haos\n", "haos"},
    {"empty", "", ""},
};

class OsRelease : public testing::TestWithParam<IdCase> {};

TEST_P(OsRelease, Id) { EXPECT_EQ(osReleaseId(GetParam().text), GetParam().id); }

// The row's name becomes part of the test name, so names must be unique within a table and use
// only letters, digits and underscores: balena_quoted, not balena-quoted.
INSTANTIATE_TEST_SUITE_P(Cases, OsRelease, testing::ValuesIn(idCases),
                         [](const testing::TestParamInfo<IdCase>& i) { return std::string(i.param.name); });

struct TextCase {
  const char* name;
  std::string_view text;
  // The answer expected from whichever reader the table is run against.
  bool is;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Several rows defeat a plain search for "layout=uki": commented and last_wins both contain it yet
// expect false, because the line in force is layout=bls. Values match by case, so UKI is not uki.
const TextCase layoutCases[] = {
    {"uki", "layout=uki\n", true},
    {"quoted", "layout=\"uki\"\n", true},
    // systemd's example file, with the uki generator named.
    {"with_generator", "# /etc/kernel/install.conf\nlayout=uki\nuki_generator=ukify\ninitrd_generator=dracut\n", true},
    {"bls", "layout=bls\n", false},
    {"commented", "#layout=uki\nlayout=bls\n", false},
    {"last_wins", "layout=uki\nlayout=bls\n", false},
    {"last_wins_uki", "layout=bls\nlayout=uki\n", true},
    {"other", "layout=other\n", false},
    {"upper_case_value", "layout=UKI\n", false},
    {"name_alone", "uki_generator=ukify\n", false},
    {"empty", "", false},
};

class InstallConf : public testing::TestWithParam<TextCase> {};

TEST_P(InstallConf, UkiLayout) { EXPECT_EQ(ukiLayout(GetParam().text), GetParam().is); }

INSTANTIATE_TEST_SUITE_P(Cases, InstallConf, testing::ValuesIn(layoutCases),
                         [](const testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

// The match is strict at the start and loose at the end: one leading blank gives false, while a
// CRLF or no line ending at all still gives true.
const TextCase extlinuxCases[] = {
    {"generated",
     "# Generated file, all changes will be lost on nixos-rebuild!\n\n# Change this to e.g. nixos-42 to temporarily boot to an "
     "older configuration.\nDEFAULT nixos-default\n",
     true},
    {"header_alone", "# Generated file, all changes will be lost on nixos-rebuild!", true},
    {"crlf", "# Generated file, all changes will be lost on nixos-rebuild!\r\nDEFAULT nixos-default\r\n", true},
    // Only the first line is the builder's: the words further down are
    // someone's note.
    {"not_first", "#timeout 10\n# Generated file, all changes will be lost on nixos-rebuild!\n", false},
    {"u_boot_menu", "## /boot/extlinux/extlinux.conf\n##\n## IMPORTANT WARNING\n##\n## The configuration of this file is "
                    "generated automatically.\n",
     false},
    {"other_words", "# Generated file, all changes will be lost on upgrade!\n", false},
    {"blank_before", " # Generated file, all changes will be lost on nixos-rebuild!\n", false},
    {"empty", "", false},
};

// Kept apart from InstallConf although both take TextCase: a TEST_P runs on every table
// instantiated for its fixture, so a shared one would put the extlinux rows through ukiLayout too.
class NixosExtlinux : public testing::TestWithParam<TextCase> {};

TEST_P(NixosExtlinux, Header) { EXPECT_EQ(nixosExtlinux(GetParam().text), GetParam().is); }

INSTANTIATE_TEST_SUITE_P(Cases, NixosExtlinux, testing::ValuesIn(extlinuxCases),
                         [](const testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

}  // namespace
