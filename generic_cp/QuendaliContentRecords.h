#ifndef QND_GENERIC_CP_QUENDALICONTENTRECORDS_H
#define QND_GENERIC_CP_QUENDALICONTENTRECORDS_H

#include "utils/QuendaliList.h"

// Content records of the exported device-list interface: an argument, a resource, an
// album-art URI and a content object, each with new, copy, free and compare functions and a
// list creator, so that they can live in a QuendaliList. Texts are owned heap copies (a null
// source gives a null copy). Their compare functions never report equality, so deleting such
// an element from a list by value finds nothing. Nothing in the system fills them field by
// field; their meaning is the caller's.

/// A name and a value.
struct QuendaliArgument {
    char* name;   ///< owned
    char* value;  ///< owned
};

/// A resource of a content object: seven texts and one number.
struct QuendaliResource {
    char* uri;           ///< owned
    char* protocolInfo;  ///< owned
    char* mimeType;      ///< owned
    char* size;          ///< owned
    char* duration;      ///< owned
    char* resolution;    ///< owned
    char* bitrate;       ///< owned
    int type;            ///< copied by value
};

/// One album-art URI.
struct AlbumArtUri {
    char* uri;  ///< owned
};

/// A content object: four texts, two numbers, its resources, five texts, its album art.
struct QuendaliObject {
    char* objectId;               ///< owned
    char* parentId;               ///< owned
    char* title;                  ///< owned
    char* upnpClass;              ///< owned
    int type;                     ///< copied by value
    int childCount;               ///< copied by value
    QuendaliList* resourceList;   ///< QuendaliResource list; may be null
    char* date;                   ///< owned
    char* artist;                 ///< owned
    char* album;                  ///< owned
    char* genre;                  ///< owned
    char* thumbnailUri;           ///< owned
    QuendaliList* albumArtList;   ///< AlbumArtUri list; may be null
};

/// A zero-filled argument, or null.
void* newQuendaliArgument();
/// Copies both texts: 1; 0 for null or when memory runs out.
int copyQuendaliArgument(void* dst, void* src);
/// Releases both texts and the record: 1 (also for null).
int freeQuendaliArgument(void* argument);
/// Always 0.
int compareQuendaliArgument(void* a, void* b);
/// A QuendaliList of QuendaliArgument records.
QuendaliList* createQuendaliArgumentList();

/// A zero-filled resource, or null.
void* newQuendaliResource();
/// Copies the number and the seven texts: 1; 0 for null or when memory runs out.
int copyQuendaliResource(void* dst, void* src);
/// Releases the seven texts and the record: 1 (also for null).
int freeQuendaliResource(void* resource);
/// Always 0.
int compareQuendaliResource(void* a, void* b);
/// A QuendaliList of QuendaliResource records.
QuendaliList* createQuendaliResourceList();

/// A zero-filled album-art URI, or null.
void* newAlbumArtUri();
/// Releases the destination's old URI, then copies: 1; 0 for null or when memory runs out.
int copyAlbumArtUri(void* dst, void* src);
/// Releases the URI and the record: 1 (also for null).
int freeAlbumArtUri(void* uri);
/// Always 0.
int compareAlbumArtUri(void* a, void* b);
/// A QuendaliList of AlbumArtUri records.
QuendaliList* createAlbumArtUriList();

/// A zero-filled object, or null.
void* newQuendaliObject();
/// Copies the nine texts and two numbers, and both lists (made, or emptied, then filled with
/// copies of the source's elements in order): 1; 0 for null or when memory runs out.
int copyQuendaliObject(void* dst, void* src);
/// Releases the nine texts, both lists and the record: 1 (also for null).
int freeQuendaliObject(void* object);
/// Always 0.
int compareQuendaliObject(void* a, void* b);

#endif
