/*
 * Copies a result field by field between a Java object and a flat C record that owns its texts.
 * Each direction allocates its target, so each create function is paired with the free function
 * for the same side.
 */
#include "jni/JWHAResponse.h"

#include "jni/JRecordText.h"

namespace Quendali {

QuendaliWHAResponse* JWHAResponseConverter::createCWHAResponse(const JWHAResponse& response) {
    std::string udn, friendlyName, partyId;
    int actionStatus = 0, deviceStatus = 0, partyStatus = 0, volume = 0;
    // All seven reads land in locals before anything is allocated, so a failed read, which stops
    // the chain at once, leaves no half-filled record to release.
    if (!response.getUDN(udn) || !response.getActionStatus(actionStatus) ||
        !response.getFriendlyName(friendlyName) || !response.getDeviceStatus(deviceStatus) ||
        !response.getPartyID(partyId) || !response.getPartyStatus(partyStatus) ||
        !response.getVolume(volume))
        return nullptr;
    QuendaliWHAResponse* record = NewRecord<QuendaliWHAResponse>();
    if (record == nullptr) return nullptr;
    record->udn = DupText(udn);
    record->action_status = actionStatus;
    record->friendly_name = DupText(friendlyName);
    record->device_status = deviceStatus;
    record->party_id = DupText(partyId);
    record->party_status = partyStatus;
    record->volume = volume;
    return record;
}

JWHAResponse* JWHAResponseConverter::createJWHAResponse(JNIEnv* env,
                                                        const QuendaliWHAResponse& response) {
    if (env == nullptr) return nullptr;
    JWHAResponse* wrapper = new JWHAResponse(env);
    // The wrapper exists even when its Java object could not be made, so it is deleted here before
    // null is returned.
    if (wrapper->getObject() == nullptr) {
        delete wrapper;
        return nullptr;
    }
    wrapper->setUDN(response.udn);
    wrapper->setActionStatus(response.action_status);
    wrapper->setFriendlyName(response.friendly_name);
    wrapper->setDeviceStatus(response.device_status);
    wrapper->setPartyID(response.party_id);
    wrapper->setPartyStatus(response.party_status);
    wrapper->setVolume(response.volume);
    return wrapper;
}

void JWHAResponseConverter::freeCWHAResponse(QuendaliWHAResponse* response) {
    if (response == nullptr) return;
    // The texts go first, because their pointers are lost once the record is freed.
    FreeText(response->udn);
    FreeText(response->friendly_name);
    FreeText(response->party_id);
    std::free(response);
}

void JWHAResponseConverter::freeJWHAResponse(JWHAResponse* response) {
    delete response;
}

}  // namespace Quendali
