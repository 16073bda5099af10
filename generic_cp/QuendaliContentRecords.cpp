/*
 * Supplies the functions with which a generic QuendaliList makes, copies, frees and compares its
 * elements, for arguments, resources, album art and content objects, and creates lists of the
 * first three kinds. Records come zero-filled from the C heap, so unset pointers are null and a
 * free function can take a record that was only partly copied. Copies are deep: texts are
 * duplicated, and an object's two nested lists are filled with copies of their own. Copy functions
 * answer 1 for success and 0 for failure.
 */
#include "generic_cp/QuendaliContentRecords.h"

#include "generic_cp/QuendaliDevice.h"
#include "utils/QNDLog.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

namespace {

// Copies each source text into its field (a null source gives null); false when memory runs
// out (the fields copied so far stay for the record's free function).
bool CopyTexts(std::initializer_list<std::pair<char**, const char*> > fields) {
    // Old field values are overwritten, not freed, so the caller must have released them already
    // or pass a zeroed record.
    for (auto const& field : fields) {
        *field.first = QuendaliStrDup(field.second);
        // A null result is a failure only if there was a text to copy; an absent text stays absent
        // and the loop goes on.
        if (field.second && !*field.first) return false;
    }
    return true;
}

void FreeTexts(std::initializer_list<char*> texts) {
    for (char* text : texts) std::free(text);
}

// Makes `destination` a list of the same kind holding copies of `source`'s elements.
bool CopyList(QuendaliList*& destination, QuendaliList* source, QuendaliList* (*create)()) {
    // An existing list is emptied and reused, and a missing one is made with `create`, so that it
    // has the element functions of its kind.
    if (!destination) destination = create();
    else QuendaliListEmptyList(destination);
    if (!destination) return false;
    // A null source counts as an empty list: the destination then exists but has no elements, so a
    // copy can hold an empty list where the original holds null.
    return !source || QuendaliListCopyList(destination, source) == 1;
}

}  // namespace

void* newQuendaliArgument() {
    return std::calloc(1, sizeof(QuendaliArgument));
}

// Expects a `dst` fresh from newQuendaliArgument, because texts it already held would be
// overwritten without being freed. When memory runs out, the texts copied so far stay in `dst` for
// freeQuendaliArgument.
int copyQuendaliArgument(void* dst, void* src) {
    QuendaliArgument* to = static_cast<QuendaliArgument*>(dst);
    const QuendaliArgument* from = static_cast<const QuendaliArgument*>(src);
    if (!to || !from) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid source or destination arguement.");
        return 0;
    }
    return CopyTexts({{&to->name, from->name}, {&to->value, from->value}}) ? 1 : 0;
}

// Null counts as done and gives 1, the same answer as a real release.
int freeQuendaliArgument(void* argument) {
    QuendaliArgument* record = static_cast<QuendaliArgument*>(argument);
    if (!record) return 1;
    FreeTexts({record->name, record->value});
    std::free(record);
    return 1;
}

// Gives 0 for every pair without looking at either, so it offers no order and cannot tell two
// arguments apart.
int compareQuendaliArgument(void*, void*) {
    return 0;
}

// The four functions are passed in the order new, copy, free, compare. They work on void pointers,
// so the compiler cannot notice if a function of another record kind is passed by mistake.
QuendaliList* createQuendaliArgumentList() {
    return QuendaliListCreate(&newQuendaliArgument, &copyQuendaliArgument, &freeQuendaliArgument,
                              &compareQuendaliArgument);
}

void* newQuendaliResource() {
    return std::calloc(1, sizeof(QuendaliResource));
}

// As with arguments, `dst` should be a zeroed record. The size, duration and bitrate are texts too
// and are copied unchanged; only `type` is a plain value.
int copyQuendaliResource(void* dst, void* src) {
    QuendaliResource* to = static_cast<QuendaliResource*>(dst);
    const QuendaliResource* from = static_cast<const QuendaliResource*>(src);
    if (!to || !from) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Source or destination resource pointers are null.");
        return 0;
    }
    to->type = from->type;
    return CopyTexts({{&to->uri, from->uri},
                      {&to->protocolInfo, from->protocolInfo},
                      {&to->mimeType, from->mimeType},
                      {&to->size, from->size},
                      {&to->duration, from->duration},
                      {&to->resolution, from->resolution},
                      {&to->bitrate, from->bitrate}})
               ? 1
               : 0;
}

int freeQuendaliResource(void* resource) {
    QuendaliResource* record = static_cast<QuendaliResource*>(resource);
    if (!record) return 1;
    FreeTexts({record->uri, record->protocolInfo, record->mimeType, record->size,
               record->duration, record->resolution, record->bitrate});
    std::free(record);
    return 1;
}

int compareQuendaliResource(void*, void*) {
    return 0;
}

QuendaliList* createQuendaliResourceList() {
    return QuendaliListCreate(&newQuendaliResource, &copyQuendaliResource, &freeQuendaliResource,
                              &compareQuendaliResource);
}

void* newAlbumArtUri() {
    return std::calloc(1, sizeof(AlbumArtUri));
}

int copyAlbumArtUri(void* dst, void* src) {
    AlbumArtUri* to = static_cast<AlbumArtUri*>(dst);
    const AlbumArtUri* from = static_cast<const AlbumArtUri*>(src);
    if (!to || !from) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Source or destination uri are null or empty.");
        return 0;
    }
    // This copy may be given a record already in use, so its old text is released first. `dst` and
    // `src` must therefore be different records, or the text would be gone before it is read.
    std::free(to->uri);
    to->uri = nullptr;
    return CopyTexts({{&to->uri, from->uri}}) ? 1 : 0;
}

int freeAlbumArtUri(void* uri) {
    AlbumArtUri* record = static_cast<AlbumArtUri*>(uri);
    if (!record) return 1;
    std::free(record->uri);
    std::free(record);
    return 1;
}

int compareAlbumArtUri(void*, void*) {
    return 0;
}

QuendaliList* createAlbumArtUriList() {
    return QuendaliListCreate(&newAlbumArtUri, &copyAlbumArtUri, &freeAlbumArtUri,
                              &compareAlbumArtUri);
}

void* newQuendaliObject() {
    return std::calloc(1, sizeof(QuendaliObject));
}

// Source and destination must be different records, since the destination's texts are dropped
// before the source's are read.
int copyQuendaliObject(void* dst, void* src) {
    QuendaliObject* to = static_cast<QuendaliObject*>(dst);
    QuendaliObject* from = static_cast<QuendaliObject*>(src);
    if (!to || !from) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Source or destination object pointers are null.");
        return 0;
    }
    // The destination may be in use (its lists are emptied and refilled): its old texts go.
    FreeTexts({to->objectId, to->parentId, to->title, to->upnpClass, to->date, to->artist,
               to->album, to->genre, to->thumbnailUri});
    // CopyTexts can stop part way. Without this, the fields it did not reach would still point at
    // freed texts, and freeQuendaliObject would free them a second time.
    to->objectId = to->parentId = to->title = to->upnpClass = nullptr;
    to->date = to->artist = to->album = to->genre = to->thumbnailUri = nullptr;
    to->type = from->type;
    to->childCount = from->childCount;
    // A failure returns before the lists are touched, so `dst` may hold some new texts beside its
    // old lists. It can still be freed or copied into again, but its contents do not belong
    // together.
    if (!CopyTexts({{&to->objectId, from->objectId},
                    {&to->parentId, from->parentId},
                    {&to->title, from->title},
                    {&to->upnpClass, from->upnpClass},
                    {&to->date, from->date},
                    {&to->artist, from->artist},
                    {&to->album, from->album},
                    {&to->genre, from->genre},
                    {&to->thumbnailUri, from->thumbnailUri}}))
        return 0;
    // The `&&` leaves the album art list as it was when the resources could not be copied.
    return CopyList(to->resourceList, from->resourceList, &createQuendaliResourceList) &&
                   CopyList(to->albumArtList, from->albumArtList, &createAlbumArtUriList)
               ? 1
               : 0;
}

int freeQuendaliObject(void* object) {
    QuendaliObject* record = static_cast<QuendaliObject*>(object);
    if (!record) return 1;
    FreeTexts({record->objectId, record->parentId, record->title, record->upnpClass,
               record->date, record->artist, record->album, record->genre,
               record->thumbnailUri});
    // A list stays null until one is attached or a copy creates it, hence the test before each
    // destroy.
    if (record->resourceList) QuendaliListDestroy(record->resourceList);
    if (record->albumArtList) QuendaliListDestroy(record->albumArtList);
    std::free(record);
    return 1;
}

int compareQuendaliObject(void*, void*) {
    return 0;
}
