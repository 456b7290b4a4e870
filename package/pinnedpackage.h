// A package pinned for other processes: the bytes a program checked, copied once into a folder of
// the data folder that only this user may enter (pinned/SHA256.PID/NAME.zip, the folder 0700, the
// file 0600), so that the runners it starts load those bytes, by their SHA-256, never the path the
// operator chose, which anyone who may write there can change after the check. The copy keeps
// the package's name (NAME.zip must hold NAME.dat) and goes with the program that made it: it is
// removed when the program pins another or ends, and a folder left by a program that died is
// removed by the next one. Results: 0, or -1 with why.
#pragma once

#include <string>

struct PinnedPackage {
    std::string path;    // the copy; empty: nothing pinned
    std::string sha256;  // of its bytes, lower-case hex
};

// Reads the archive at source once and pins what was read.
int PINNEDPACKAGE_Pin(const std::string& dataFolder, const std::string& source, PinnedPackage* pinned, std::string* why);
// Pins archive bytes already in hand, under the archive's file name.
int PINNEDPACKAGE_PinBytes(const std::string& dataFolder, const std::string& bytes, const std::string& name,
                           PinnedPackage* pinned, std::string* why);
// Removes the copy and its folder; the record is emptied.
void PINNEDPACKAGE_Release(PinnedPackage* pinned);

// The file a package was read from, watched so that a program can say when it changed after the
// load (the loaded bytes still run; the operator loads again to take the new ones).
struct PackageSource {
    std::string path;
    std::string identity;  // the file's device, inode, size and times when it was read
    std::string sha256;    // of the bytes read
    bool changed = false;  // as last seen
};
// The file's identity now, as one text; empty when there is no file.
std::string PINNEDPACKAGE_Identity(const std::string& path);
// Whether the file now holds other bytes than the ones read: a new identity is hashed once, and
// only other bytes count (a touch, or a copy of the same bytes, is no change).
bool PINNEDPACKAGE_SourceChanged(PackageSource* source);
