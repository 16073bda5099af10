#ifndef QND_TESTS_SUPPORT_MEDIAFILES_H
#define QND_TESTS_SUPPORT_MEDIAFILES_H

#include <string>

// Small real media files for the media servers of tests and benchmarks to index: JPEG images
// (with an EXIF thumbnail if asked) and MPEG audio with ID3 tags.

namespace qnd_test {

/// A grey baseline JPEG of that size; with `exifThumbnail` it carries a 160x120 EXIF thumbnail.
std::string MakeJpeg(int width, int height, bool exifThumbnail = false);
/// Silent MPEG audio of `frames` frames (40: about a second) with an ID3v2.4 tag (UTF-8 texts;
/// `cover` as attached picture when not empty).
std::string MakeMp3(std::string const& title, std::string const& artist, std::string const& album,
                    int track, std::string const& cover = std::string(), int frames = 40);
/// Writes bytes to a file; false on failure.
bool WriteFile(std::string const& path, std::string const& bytes);

}  // namespace qnd_test

#endif
