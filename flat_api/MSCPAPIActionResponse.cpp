/*
 * Receives the answers of the media server control point and passes them on through the C callback
 * table that the caller installed. An answer is dropped when no table is in force or its slot is
 * unset. Browse and search results are first converted into a newly allocated flat record, which
 * goes to the callback and is not freed here afterwards; the other answers go out as numbers and
 * borrowed text pointers. The table reference is held until the callback returns, so a stop that
 * waits for deliveries also waits for the caller's code.
 */
#include "flat_api/MSCPAPIActionResponse.h"

#include "flat_api/BrowseResultConversion.h"
#include "flat_api/FlatAlloc.h"
#include "flat_api/MscpCallbackTable.h"
#include "server_cp/FolderItem.h"
#include "utils/QNDLog.h"

#include <boost/lexical_cast.hpp>

#include <exception>
#include <string>

using lontavo::flatapi::MscpCallbackTable;
using lontavo::profile_utils::BrowseItems;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::MediaItem;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MSCP;

namespace {

// The pointer borrows the string's own buffer, so it is valid only while that string lives
// unchanged. A callback that needs the text later must copy it. A missing text reaches the
// callback as null, not as an empty string.
const char* TextOf(boost::shared_ptr<std::string> const& text) {
    return text ? text->c_str() : nullptr;
}

errorcodes CodeOf(int result) {
    return static_cast<errorcodes>(result);
}

// A decimal int of a text the server may have left out; throws like lexical_cast for both.
int DecimalOf(boost::shared_ptr<std::string> const& text) {
    if (!text) throw boost::bad_lexical_cast();
    // lexical_cast needs the whole text to be a number: "4096" converts, while "4096 " or an empty
    // text throws.
    return boost::lexical_cast<int>(*text);
}

// Calls the slot `member` of the table in force, when there is one and the slot is set.
template <typename Slot, typename... Args>
void Call(Slot MscpInitCallbacks::*member, Args... args) {
    // The named object must outlive the call below. It keeps the table copy allocated and counted,
    // so ClearAndWait on another thread cannot return while the callback runs.
    const MscpCallbackTable::InCall table;
    if (table && (*table).*member) ((*table).*member)(args...);
}

}  // namespace

// Returns false only when an object cannot be converted; a null record counts as success because
// there is nothing to fill. The counts come from the server's answer, not from the chain, so they
// can differ from its length when null objects are skipped.
bool MSCPAPIActionResponse::MediaItemsToItemList(BrowseItems const& results, browselist* record) {
    if (!record) return true;
    record->number_returned = results.NumberReturned;
    record->total_matches = results.TotalMatches;
    record->update_id = results.UpdateID;
    // The results stay the caller's and unchanged for the call: walked in place, not copied.
    iteminfo* head = nullptr;
    // Points at the link that the next item goes into: first head itself, then the next member of
    // the last item. This appends in order without a special case for the first item or a walk to
    // the end.
    iteminfo** tail = &head;
    for (boost::shared_ptr<Item> const& object : results.items) {
        if (!object) continue;
        bool failed = false;
        iteminfo* item = lontavo::flatapi::ConvertBrowseObject(*object, failed);
        if (!item) {
            // A partial chain is released as a whole: if the third of five objects fails, the two
            // already linked are freed and the record is left without objects.
            FreeMediaItemList(head);
            record->items = nullptr;
            return false;
        }
        *tail = item;
        tail = &item->next;
    }
    record->items = head;
    return true;
}

void MSCPAPIActionResponse::__DeliverList(const int& actionId, const char* action, int result,
                                          BrowseItems const& items, bool withServer) {
    // Checked before anything is allocated, because a record built without a callback to receive
    // it would have no owner.
    const MscpCallbackTable::InCall table;
    if (!table || !table->object_list) return;
    browselist* record = lontavo::flatapi::NewRecord<browselist>();
    if (!record) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Failed to allocate memory");
        // The callback is still told, so that the caller can close the action with this id. It
        // must therefore accept a null record.
        table->object_list(static_cast<unsigned>(actionId), action, MSCP_ALLOC_FAILED, nullptr);
        return;
    }
    bool complete = MediaItemsToItemList(items, record);
    if (withServer) {
        bool failed = false;
        record->server_name = lontavo::flatapi::CopyText(items.server_name, failed);
        record->icons = lontavo::flatapi::GetIconInfo(items.icons, failed);
        // A failed copy of the server's name or icons spoils the whole answer, even when all
        // objects were converted.
        complete = complete && !failed;
    }
    if (!complete) {
        // A short list must not pass for the whole result: no objects, and the failure code.
        FreeMediaItemList(record->items);
        // The record still goes to the callback, so the freed chain must not stay reachable
        // through it. The counts are left alone: an answer of 20 objects then arrives with
        // number_returned 20, null items and MSCP_ALLOC_FAILED in place of the server's result.
        record->items = nullptr;
        result = MSCP_ALLOC_FAILED;
    }
    table->object_list(static_cast<unsigned>(actionId), action, CodeOf(result), record);
}

void MSCPAPIActionResponse::OnBrowseResponseReceived(const int& actionId, int result,
                                                     const BrowseItems& items) {
    __DeliverList(actionId, "Browse", result, items, true);
}

void MSCPAPIActionResponse::OnSearchResponseReceived(const int& actionId, int result,
                                                     const BrowseItems& items) {
    // The false leaves out the server's name and icons, which the browse answer carries.
    __DeliverList(actionId, "Search", result, items, false);
}

void MSCPAPIActionResponse::OnCreateObjectResponseReceived(const int& actionId, int result,
                                                           boost::shared_ptr<Item> item) {
    const char* importUri = nullptr;
    // A server may answer with a container, which has no resources to upload to.
    if (item && item->item_type != Item::CONTAINER) {
        MediaItem const& created = static_cast<MediaItem const&>(*item);
        // Takes the last resource's import URI. The pointer leads into the item, which the
        // by-value shared pointer keeps alive until the callback has returned. It stays null for
        // no item, a container or an object without resources.
        if (!created.resources.empty()) importUri = created.resources.back().importUri.c_str();
    }
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_STATUS, "import uri %s", importUri ? importUri : "(null)");
    Call(&MscpInitCallbacks::object_operation, static_cast<unsigned>(actionId), "CreateObject",
         CodeOf(result), importUri);
}

void MSCPAPIActionResponse::OnImportResourceResponseReceived(
    const int& actionId, int result, boost::shared_ptr<std::string>& transferId) {
    // Creation, import and export share this slot, and the action text tells them apart. It also
    // decides what the last argument means: an import URI for CreateObject, a transfer id for the
    // other two.
    Call(&MscpInitCallbacks::object_operation, static_cast<unsigned>(actionId), "ImportResource",
         CodeOf(result), TextOf(transferId));
}

void MSCPAPIActionResponse::OnExportResourceResponseReceived(
    const int& actionId, int result, boost::shared_ptr<std::string>& transferId) {
    Call(&MscpInitCallbacks::object_operation, static_cast<unsigned>(actionId), "ExportResource",
         CodeOf(result), TextOf(transferId));
}

void MSCPAPIActionResponse::OnSearchCapabilitiesResponseReceived(
    const int& actionId, int result, boost::shared_ptr<std::string>& caps) {
    // The three server queries share this slot, so the callback needs the action name to know
    // which text it was given.
    Call(&MscpInitCallbacks::server_info, static_cast<unsigned>(actionId), "GetSearchCapabilities",
         CodeOf(result), TextOf(caps));
}

void MSCPAPIActionResponse::OnSortCapabilitiesResponseReceived(
    const int& actionId, int result, boost::shared_ptr<std::string>& caps) {
    Call(&MscpInitCallbacks::server_info, static_cast<unsigned>(actionId), "GetSortCapabilities",
         CodeOf(result), TextOf(caps));
}

void MSCPAPIActionResponse::OnSystemUpdateIDResponseReceived(const int& actionId, int result,
                                                             boost::shared_ptr<std::string>& id) {
    Call(&MscpInitCallbacks::server_info, static_cast<unsigned>(actionId), "GetSystemUpdateID",
         CodeOf(result), TextOf(id));
}

void MSCPAPIActionResponse::OnDestroyObjectResponseReceived(const int& actionId, int result) {
    // This slot gets no action name. The four handlers that use it can be told apart only by the
    // action id, which the caller has to match with its request.
    Call(&MscpInitCallbacks::common_result, static_cast<unsigned>(actionId), CodeOf(result));
}

void MSCPAPIActionResponse::OnDeleteResourceResponseReceived(const int& actionId, int result) {
    Call(&MscpInitCallbacks::common_result, static_cast<unsigned>(actionId), CodeOf(result));
}

void MSCPAPIActionResponse::OnStopTransferResponseReceived(const int& actionId, int result) {
    Call(&MscpInitCallbacks::common_result, static_cast<unsigned>(actionId), CodeOf(result));
}

void MSCPAPIActionResponse::OnXSetBookMarkResponseReceived(const int& actionId, int result) {
    Call(&MscpInitCallbacks::common_result, static_cast<unsigned>(actionId), CodeOf(result));
}

void MSCPAPIActionResponse::OnTransferProgressResponseReceived(
    const int& actionId, int result, boost::shared_ptr<std::string>& status,
    boost::shared_ptr<std::string>& length, boost::shared_ptr<std::string>& total) {
    // The table is taken here rather than through Call, so that the texts are not parsed when
    // nobody listens.
    const MscpCallbackTable::InCall table;
    if (!table || !table->transfer_progress) return;
    int lengthValue = 0, totalValue = 0;
    try {
        // The two values are converted in order, and a failure keeps what was set before it. With
        // length "4096" and no total the callback gets 4096 and 0; with an unreadable length both
        // are 0. The progress is delivered either way, with the result unchanged.
        lengthValue = DecimalOf(length);
        totalValue = DecimalOf(total);
    } catch (std::exception const&) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Invalid string");
    }
    table->transfer_progress(static_cast<unsigned>(actionId), CodeOf(result), TextOf(status),
                             static_cast<unsigned>(lengthValue), static_cast<unsigned>(totalValue));
}

void MSCPAPIActionResponse::OnProtocoInfoResponseReceived(const int& actionId, int result,
                                                          boost::shared_ptr<std::string>& source,
                                                          boost::shared_ptr<std::string>& sink) {
    Call(&MscpInitCallbacks::protocol_info, static_cast<unsigned>(actionId), CodeOf(result),
         TextOf(source), TextOf(sink));
}

void MSCPAPIActionResponse::OnErrorResponseReceived(const int& actionId, int errorCode,
                                                    boost::shared_ptr<std::string>& description) {
    // The error number goes out as a plain unsigned value rather than through CodeOf, since this
    // slot takes no errorcodes argument here.
    Call(&MscpInitCallbacks::error, static_cast<unsigned>(actionId),
         static_cast<unsigned>(errorCode), TextOf(description));
}
