// docker.service, its drop-ins and /etc/default/docker as systemd reads
// them, and the flags dockerd gets from them.
#include <gtest/gtest.h>

#include "docker/dockerunit.h"

namespace {

const char* const debianUnit =
    "[Unit]\nDescription=Docker Application Container Engine\n\n[Service]\nType=notify\n"
    "EnvironmentFile=-/etc/default/docker\n"
    "ExecStart=/usr/sbin/dockerd -H fd:// --containerd=/run/containerd/containerd.sock $DOCKER_OPTS\n"
    "ExecReload=/bin/kill -s HUP $MAINPID\n\n[Install]\nWantedBy=multi-user.target\n";

struct UnitCase {
  const char* why;
  std::vector<std::string> files;  // the unit, then its drop-ins in systemd's order
  const char* execStart;
  int from;  // index of the file holding it, -1 for none
  bool readsDefaults;
};

TEST(ReadUnit, TheLastExecStartAfterTheLastEmptyOne) {
  const UnitCase rows[] = {
      {"Debian's docker.io", {debianUnit},
       "/usr/sbin/dockerd -H fd:// --containerd=/run/containerd/containerd.sock $DOCKER_OPTS", 0, true},
      {"an override resets and replaces it",
       {debianUnit, "[Service]\nExecStart=\nExecStart=/usr/sbin/dockerd --exec-opt native.cgroupdriver=systemd\n"},
       "/usr/sbin/dockerd --exec-opt native.cgroupdriver=systemd", 1, true},
      {"a reset alone leaves none", {debianUnit, "[Service]\nExecStart=\n"}, "", -1, true},
      {"a drop-in that only adds an environment file keeps the unit's",
       {"[Service]\nExecStart=/usr/bin/dockerd -H fd://\n", "[Service]\nEnvironmentFile=/etc/default/docker\n"},
       "/usr/bin/dockerd -H fd://", 0, true},
      {"an empty EnvironmentFile forgets the earlier ones",
       {debianUnit, "[Service]\nEnvironmentFile=\nEnvironmentFile=-/etc/default/other\n"},
       "/usr/sbin/dockerd -H fd:// --containerd=/run/containerd/containerd.sock $DOCKER_OPTS", 0, false},
      // Only [Service] counts; comments go, within a continued line too;
      // a backslash at the end continues the line with a blank; an even
      // number of them does not; blanks around key and value go; CRLF.
      {"sections, comments and continued lines",
       {"[Unit]\nExecStart=/wrong\n[Service]\n  ExecStart = /usr/bin/dockerd \\\n# a comment\n; another\n"
        "   --exec-opt native.cgroupdriver=cgroupfs\r\n[Install]\nExecStart=/wrong too\n"},
       "/usr/bin/dockerd     --exec-opt native.cgroupdriver=cgroupfs", 0, false},
      {"two backslashes end the line", {"[Service]\nExecStart=/usr/bin/dockerd \\\\\n--x\n"}, "/usr/bin/dockerd \\\\", 0,
       false},
      {"a commented ExecStart is none", {"[Service]\n#ExecStart=/usr/bin/dockerd\n"}, "", -1, false},
  };
  for (const UnitCase& r : rows) {
    ServiceLines s;
    for (size_t i = 0; i < r.files.size(); ++i) readUnit(r.files[i], "f" + std::to_string(i), s);
    EXPECT_EQ(s.execStart, r.execStart) << r.why;
    EXPECT_EQ(s.execStartFrom, r.from < 0 ? "" : "f" + std::to_string(r.from)) << r.why;
    EXPECT_EQ(s.readsDefaults, r.readsDefaults) << r.why;
  }
}

TEST(EnvValue, AsSystemdReadsIt) {
  struct Row {
    const char* text;
    std::optional<std::string> value;
  };
  const Row rows[] = {
      // Debian's file: everything commented out.
      {"# Here in Debian, this file is sourced by:\n#DOCKER_OPTS=\"--dns 8.8.8.8 --dns 8.8.4.4\"\n", std::nullopt},
      {"DOCKER_OPTS=\"--exec-opt native.cgroupdriver=systemd\"\n", "--exec-opt native.cgroupdriver=systemd"},
      {"DOCKER_OPTS='--dns 8.8.8.8'\nDOCKER_OPTS=--exec-opt=native.cgroupdriver=systemd   \n",
       "--exec-opt=native.cgroupdriver=systemd"},
      {"  DOCKER_OPTS  =  \"a\" 'b'c\\ d  \n", "abc d"},
      {"DOCKER_OPTS=\"a \\\"b\\\" \\x \\$c\"\n", "a \"b\" \\x $c"},
      {"DOCKER_OPTS=\"one\ntwo\"\n", "one\ntwo"},
      {"DOCKER_OPTS=a\\\nb\n", "ab"},
      // A comment continued by a backslash; a line without '='; a key
      // that only holds the name; another name.
      {"# \\\nDOCKER_OPTS=x\n", std::nullopt},
      {"DOCKER_OPTS\nDOCKER_OPTS=\n", ""},
      {"export DOCKER_OPTS=x\nDOCKER_OPTS_2=y\n", std::nullopt},
      {"DOCKER_OPTS=\"unclosed", "unclosed"},
  };
  for (const Row& r : rows) EXPECT_EQ(envValue(r.text, "DOCKER_OPTS"), r.value) << r.text;
}

TEST(FlagsOf, WhatDockerdIsGiven) {
  struct Row {
    const char* execStart;
    std::optional<std::string> dockerOpts;
    const char* configFile;
    std::vector<std::string> execOpts;
    const char* from;  // where the first --exec-opt comes from
  };
  const Row rows[] = {
      // docker-ce's unit.
      {"/usr/bin/dockerd -H fd:// --containerd=/run/containerd/containerd.sock", std::nullopt, "", {}, ""},
      {"/usr/sbin/dockerd -H fd:// $DOCKER_OPTS", std::nullopt, "", {}, ""},
      {"/usr/sbin/dockerd -H fd:// $DOCKER_OPTS", "--exec-opt native.cgroupdriver=systemd --config-file /srv/d.json",
       "/srv/d.json", {"native.cgroupdriver=systemd"}, "/etc/default/docker"},
      {"-/usr/bin/dockerd --exec-opt=native.cgroupdriver=cgroupfs --config-file=/a.json --exec-opt \"x=y z\" "
       "--config-file b.json",
       std::nullopt, "b.json", {"native.cgroupdriver=cgroupfs", "x=y z"}, "unit"},
      // ${DOCKER_OPTS} is one word, its text as it is.
      {"/usr/bin/dockerd --exec-opt=${DOCKER_OPTS}", "native.cgroupdriver=systemd", "",
       {"native.cgroupdriver=systemd"}, "/etc/default/docker"},
      {"/usr/bin/dockerd ${DOCKER_OPTS}", "--exec-opt native.cgroupdriver=systemd", "", {}, ""},
      // Quotes in DOCKER_OPTS group words; the unit's own --exec-opt comes
      // first.
      {"/usr/bin/dockerd --exec-opt=a=b $DOCKER_OPTS", "--exec-opt 'native.cgroupdriver = systemd'", "",
       {"a=b", "native.cgroupdriver = systemd"}, "unit"},
      // Not flags: the program's own name, what follows "--", other
      // variables, look-alikes, a flag without its value.
      {"/usr/bin/--exec-opt x -- --exec-opt y", std::nullopt, "", {}, ""},
      {"/usr/bin/dockerd $OTHER --exec-optx --exec-opts=a -exec-opt=b --exec-opt", std::nullopt, "", {}, ""},
  };
  for (const Row& r : rows) {
    DockerFlags f = flagsOf(r.execStart, "unit", r.dockerOpts);
    EXPECT_EQ(f.configFile, r.configFile) << r.execStart;
    EXPECT_EQ(f.execOpts, r.execOpts) << r.execStart;
    EXPECT_EQ(f.execOptFrom, r.from) << r.execStart;
  }
}

TEST(FlagDriver, TheFirstDriverOption) {
  DockerFlags f;
  EXPECT_EQ(flagDriver(f), "");
  f.execOpts = {"a=b", "native.cgroupdriver"};
  EXPECT_EQ(flagDriver(f), "");
  f.execOpts = {"a=b", " Native.CgroupDriver = cgroupfs", "native.cgroupdriver=systemd"};
  EXPECT_EQ(flagDriver(f), "cgroupfs");
}

}  // namespace
