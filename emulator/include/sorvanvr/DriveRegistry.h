#pragma once
// The process-wide set of virtual drives, each known by its name (the text
// after "virtual:" in a device list):
//
//   PATH[?key=value&key=value...]
//
// PATH is the virtual disc file, created blank when missing (media= says
// which medium; an empty PATH leaves the tray empty). Keys:
//   media=cd-r|cd-rw|cd-rom|dvd-r|dvd-rw|dvd-rw-ro|dvd+r|dvd+rw|dvd-ram|dvd-rom|none
//   capacity=BLOCKS            capacity of a disc created here
//   vendor=, product=, revision=   INQUIRY identification (%20 for a space)
//   buffer=KIB                 drive buffer size
//   caps=0|1                   capabilities page 2Ah answered
//   page30=0|1                 buffer-underrun page 30h answered
//   wspeed=KBPS|medium|unlimited  recording rate: the medium's rated speed
//                              (default: a CD-R writes at 40x, as on a drive),
//                              a fixed rate, or none at all (0 or unlimited:
//                              an instant drive); SET CD SPEED and SET
//                              STREAMING slow it down
//   rspeed=KBPS                read rate (0 = unlimited, the default)
//   pending=0|1                CompletesPending()
//   notready=N                 N commands answered 2/04/01 after the load
//   busyafter=N                N commands not ready after immediate FORMAT/BLANK
//   unreadable=LBA,LBA-LBA...  READ answers 3/11/00
//   corrupt=LBA,...            READ CD returns the sector with a bad EDC
//                              (audio: spoilt samples, flagged as C2 errors)
//   jitter=LBA,...             READ CD returns the sector spoilt, differently
//                              each time, on its first two reads, then right
//   miswrite=LBA,...           WRITE records the block with its first user
//                              byte inverted: it reads back without error,
//                              but not as it was sent
//   runout=fail|readable       the run-out blocks after a track-at-once data
//                              track answer 3/11/00 (default), or read as
//                              zero sectors of the track's mode
//   failwrite=LBA              a WRITE covering it answers 3/0C/00
//   log=brief|full             command log: the last commands without data
//                              (default), or with their data (DriveKnobs::fullLog)
//   script=OP:ANSWER:N         N answers to opcode OP (hex) before normal
//                              service; ANSWER is busy or K/ASC/ASCQ in hex
//                              (e.g. script=2a:2/04/08:3); repeatable
// Opening the same PATH again returns the same drive. A drive keeps its own
// state (write parameters, speeds, tray and lock) with the disc file, so the
// drive of a PATH is the same drive in every process; a disc file is written
// by one process at a time (DiscFile.h).

#include <memory>
#include <string>

#include "sorvanvr/VirtualDrive.h"

namespace sorvanvr {

struct DriveSettings {
    std::string path;
    Profile media = Profile::CdR;
    int32_t capacity = 0;
    DriveKnobs knobs;
    std::vector<ScriptedAnswer> scripts;
};

// Parses a drive name; false with *error naming the offending part.
bool ParseDriveName(const std::string& name, DriveSettings* out, std::string* error);

// Opens the drive a name describes, or returns it when already open.
std::shared_ptr<VirtualDrive> OpenVirtualDrive(const std::string& name, std::string* error);
// The open drive of a name's path, or null.
std::shared_ptr<VirtualDrive> FindVirtualDrive(const std::string& name);
// Forgets the drive of a name's path; it lives on while others hold it.
void CloseVirtualDrive(const std::string& name);

} // namespace sorvanvr
