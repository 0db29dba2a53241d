// The commands that read and write whole files as bytes: reading an image, writing one beside a
// note, copying one, and writing an exported document.
//
// All are tasks whose body runs on the blocking pool and whose refusals are plain texts. The
// two writes take their bytes in one of two forms:
//   - JSON, as {"path", "bytes": [0-255, ...], "root"}: about 3.6 bytes of request text and a
//     parsed JSON value per byte of the file;
//   - raw, the page posting the bytes themselves (application/octet-stream) with the other
//     arguments in the headers "Tevra-Path" and "Tevra-Root", each percent-encoded UTF-8
//     (encodeURIComponent): the file's bytes once, plus one copy into the job.
// The read answers raw bytes.
#pragma once

#include "command/table.h"

namespace tevra::fs {

void register_byte_file_commands(command::CommandTable& table);

}  // namespace tevra::fs
