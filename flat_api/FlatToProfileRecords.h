#ifndef QND_FLAT_API_FLATTOPROFILERECORDS_H
#define QND_FLAT_API_FLATTOPROFILERECORDS_H

#include "flat_api/FlatRecords.h"
#include "utils/ProfileRecords.h"

#include <list>

// From the flat records that callers pass in to the profile records of the control points:
// media objects to play or to create, play lists, slideshow playlists and background music.
// The conversions only read the flat records; the profile records they fill are the caller's,
// and output lists are appended to in input order. A null text leaves its target empty unless
// a rule below refuses it. Refusals are logged with the control point's own texts.

/// The fields every kind shares into `mediaItem`: the kind, object id, parent id, title (a
/// NULL name gives an empty title: an untitled object can still be played), date, UPnP class,
/// attributes, properties and the thumbnail. False (logged) for a missing object id, parent
/// id or UPnP class, a NULL name or value in the lists, or a thumbnail without URI.
bool CreateItem(lontavo::profile_utils::Item::ItemType kind, const iteminfo* item,
                lontavo::profile_utils::MediaItem& mediaItem);
/// A video object: CreateItem, then each resource with URI, protocolInfo (both required),
/// size, duration and bitrate. A refused resource ends it with false; those before stay.
bool CreateVideoItem(const iteminfo* item, lontavo::profile_utils::MediaItem& mediaItem);
/// An audio object: as CreateVideoItem, each resource with URI, protocolInfo, size, duration.
bool CreateAudioItem(const iteminfo* item, lontavo::profile_utils::MediaItem& mediaItem);
/// An image object: as CreateVideoItem, each resource with URI, protocolInfo, size and
/// resolution.
bool CreateImageItem(const iteminfo* item, lontavo::profile_utils::MediaItem& mediaItem);

/// Every object of the chain by its kind (containers and unknown kinds skipped); 0, or 1 for
/// a NULL list, a failed object (those before stay in `items`) or nothing converted.
int QuendaliItemToItemObjects(const iteminfo* list,
                              std::list<lontavo::profile_utils::MediaItem>& items);
/// One PlayItem per entry (its objects, server name and icons), also when none of its objects
/// converts; 0, or 1 when `items` is empty at the end.
int QuendaliItemToPlayItemList(playitemslist* list,
                               std::list<lontavo::profile_utils::PlayItem>& items);
/// One PlaylistItem per entry; 1 at once for a kind other than 0, 1 or 2 (those before stay),
/// and 1 when `items` is empty at the end; else 0.
int QuendaliPlayListItemToPlayListItem(const playlistitems* list,
                                       std::list<lontavo::profile_utils::PlaylistItem>& items);
/// One BGMItem per entry; 0, or 1 when `items` is empty at the end.
int QuendaliBGMItemToBGMListItem(bgmitems* list, std::list<lontavo::profile_utils::BGMItem>& items);
/// One ServerIconInfo per icon; always 0.
int GetServerIconInfo(server_device_icon* list,
                      std::list<lontavo::profile_utils::ServerIconInfo>& icons);

/// The item to create on a media server: its kind, its title (empty for a NULL name) and one
/// resource per flat resource with its protocolInfo and URI only. Replaces all of `out`.
void QuendaliItemToMediaItem(iteminfo item, lontavo::profile_utils::MediaItem& out);

#endif
