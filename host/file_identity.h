#pragma once

// Whether an output name would replace a file the run reads (an input, or the audio
// output beside the editor picture). Names are compared by the file they reach, not by
// their spelling: "./in.wav", a hard link and a symbolic link reach the input too.

#include <string>

namespace tmhost {

// Both names reach one existing file: the same device and file number on POSIX systems,
// the same volume serial and file index of an open handle on Windows (whose library
// answers its file numbers as 0).
bool sameFile(const std::string& a, const std::string& b);

// Whether writing `output` may replace `existing`: the same file, or two existing names
// in one folder that differ in letter case only. A case-insensitive file system (FAT,
// mounted through FUSE) can answer one file under two spellings with two file numbers,
// so the spelling is the only sign; on a case-sensitive one two files so named are
// refused too, which costs the user a rename, never a file.
bool mayReplace(const std::string& output, const std::string& existing);

}  // namespace tmhost
