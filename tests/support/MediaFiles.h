#ifndef QND_TESTS_SUPPORT_MEDIAFILES_H
#define QND_TESTS_SUPPORT_MEDIAFILES_H

#include <string>

// Small real media files for the media servers of tests and benchmarks to index: JPEG images
// (with an EXIF thumbnail if asked), MPEG audio with ID3 tags, and PCM WAV tones for renderers
// to play.

namespace qnd_test {

/// A grey baseline JPEG of that size; with `exifThumbnail` it carries a 160x120 EXIF thumbnail.
std::string MakeJpeg(int width, int height, bool exifThumbnail = false);
/// Silent MPEG audio of `frames` frames (40: about a second) with an ID3v2.4 tag (UTF-8 texts;
/// `cover` as attached picture when not empty).
std::string MakeMp3(std::string const& title, std::string const& artist, std::string const& album,
                    int track, std::string const& cover = std::string(), int frames = 40);
/// A mono 16-bit PCM WAV file of a 440 Hz tone: `seconds` long at `rate` samples per second,
/// peak `amplitude` (of 32767).
std::string MakeWav(int seconds, int rate, int amplitude = 8000);
/// Writes bytes to a file; false on failure.
bool WriteFile(std::string const& path, std::string const& bytes);

}  // namespace qnd_test

#endif
