// Which Docker is installed, and its version as the package manager
// records it. Nothing is run: dockerd --version would start a program on a
// board this command only reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct DockerInstall {
  std::string name;     // the package ("docker.io", "docker-ce"), "docker snap", or dockerd's path
  std::string version;  // as recorded ("5:24.0.7-1~debian.12~bookworm"); "" where nothing records it
};

// The packages of dpkg's status file (/var/lib/dpkg/status) that hold
// dockerd, with their files on the system: Debian's and Ubuntu's docker.io,
// Docker's docker-ce (docker-ce-cli is the client alone) and the older
// docker-engine, Microsoft's moby-engine.
void dpkgDockers(std::string_view status, std::vector<DockerInstall>& out);

// The same in apk's database (/lib/apk/db/installed): Alpine's
// docker-engine, and docker, which held dockerd before that package.
void apkDockers(std::string_view installed, std::vector<DockerInstall>& out);

// The version line of a snap's meta/snap.yaml, its quotes taken off; ""
// when there is none.
std::string snapVersion(std::string_view snapYaml);

// Every Docker the files say is installed: dpkg's and apk's records and the
// docker snap (/snap/docker/current/meta/snap.yaml). Where none records
// one, a dockerd in /usr/bin, /usr/local/bin or /usr/sbin, as Docker's
// static binaries are installed, with no version.
std::vector<DockerInstall> installedDockers();
