/*
 * Writes mono float WAV through libsndfile's virtual I/O, so every byte goes into a ReplacingFile
 * instead of the target path. finish() closes the encoder, which writes the final header, and then
 * finishes the ReplacingFile. A failure at either stage becomes a PatchError.
 */
#include "host/tools/patchrun/wav_output.h"

#include <sndfile.h>

#include "host/core/quoted_text.h"
#include "host/tools/patchrun/patch_file.h"

namespace standin {

namespace {

ReplacingFile& fileOf(void* user) { return *static_cast<ReplacingFile*>(user); }

// Each callback casts the user pointer back to the ReplacingFile given to sf_open_virtual, so
// seeks and header rewrites act on that file.
SF_VIRTUAL_IO replacingFileIo() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) -> sf_count_t { return fileOf(user).length(); };
    io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t { return fileOf(user).seek(offset, whence); };
    io.read = [](void* out, sf_count_t n, void* user) -> sf_count_t { return fileOf(user).read(out, n); };
    io.write = [](const void* in, sf_count_t n, void* user) -> sf_count_t { return fileOf(user).write(in, n); };
    io.tell = [](void* user) -> sf_count_t { return fileOf(user).tell(); };
    return io;
}

}  // namespace

WavOutput::WavOutput(const std::string& path, int sampleRate) : file_(path) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SF_VIRTUAL_IO io = replacingFileIo();
    // The encoder keeps &file_ as its user data, so file_ must stay at this address; copying the
    // object is deleted.
    sound_ = sf_open_virtual(&io, SFM_WRITE, &info, &file_);
    if (!sound_) throw PatchError("cannot create WAV " + quoted(path) + ": " + sf_strerror(nullptr));
}

WavOutput::~WavOutput() {
    if (sound_) sf_close(sound_);
}

void WavOutput::write(const float* samples, int32_t n) {
    // A failed write (a full disk, a size limit) ends the run at once, not
    // after the rest of the render.
    if (n > 0 && sf_writef_float(sound_, samples, n) != n) {
        failed_ = true;
        finish();
    }
}

void WavOutput::finish() {
    if (!sound_) return;
    const int rc = sf_close(sound_);
    // The encoder is cleared first, so a second finish() or the destructor does not close it
    // again.
    sound_ = nullptr;
    if (failed_ || rc != 0) {
        file_.finish();  // names the cause when the file refused a write
        throw PatchError("writing WAV " + quoted(path()) + " failed; it is left as it was");
    }
    file_.finish();
}

}  // namespace standin
