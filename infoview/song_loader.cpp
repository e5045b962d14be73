// A file provider over a memory buffer, so AdPlug's HSC loader can take the
// built-in song without it ever being written to disk.
#include "infoview/song_loader.h"

#include <adplug/fprovide.h>
#include <adplug/hsc.h>
#include <binstr.h>

namespace {

class memory_provider : public CFileProvider {
  public:
    memory_provider(const unsigned char *bytes, size_t size) : bytes_(bytes), size_(size) {}

    // Whatever name the loader asks for, it gets the one buffer; binio wants a
    // mutable pointer but an input stream never writes through it.
    binistream *open(std::string) const override {
        return new binisstream(const_cast<unsigned char *>(bytes_), size_);
    }
    void close(binistream *stream) const override { delete stream; }

  private:
    const unsigned char *bytes_;
    size_t size_;
};

}  // namespace

bool load_song(ChscPlayer &player, const unsigned char *song, size_t size) {
    memory_provider provider(song, size);
    // The loader checks the extension before it reads a byte.
    return player.load("show_song.hsc", provider);
}
