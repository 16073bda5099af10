/*
 * Converts a rendering-control result between Java, which has separate mute and volume fields, and
 * a flat record with one word for both. Each direction returns null if it cannot make its result.
 */
#include "jni/JRCSResponse.h"

#include "jni/JRecordText.h"

namespace Quendali {

QuendaliRCSResponse* JRCSResponseConverter::createCRCSResponse(const JRCSResponse& response) {
    std::string udn;
    bool isMute = false;
    int volume = 0;
    if (!response.getUDN(udn) || !response.getIsMute(isMute) || !response.getVolume(volume))
        return nullptr;
    QuendaliRCSResponse* record = NewRecord<QuendaliRCSResponse>();
    if (record == nullptr) return nullptr;
    record->udn = DupText(udn);
    // A volume of 30 is stored as 30; a volume of 0 is stored as 1 when muted and as 0 when not.
    record->value.volume = volume != 0 ? volume : (isMute ? 1 : 0);
    return record;
}

JRCSResponse* JRCSResponseConverter::createJRCSResponse(JNIEnv* env,
                                                        const QuendaliRCSResponse& response) {
    if (env == nullptr) return nullptr;
    JRCSResponse* wrapper = new JRCSResponse(env);
    // The constructor cannot return a failure, so a wrapper without an object is the sign of one.
    if (wrapper->getObject() == nullptr) {
        delete wrapper;
        return nullptr;
    }
    wrapper->setUDN(response.udn);
    // One word carries either result: a mute flag in its low byte or a volume in all of it.
    const unsigned int word = static_cast<unsigned int>(response.value.volume);
    // Only the low byte counts: a word of 0 gives false, 1 gives true and 256 gives false.
    wrapper->setIsMute((word & 0xFFu) != 0);
    wrapper->setVolume(response.value.volume);
    return wrapper;
}

void JRCSResponseConverter::freeCRCSResponse(QuendaliRCSResponse* response) {
    if (response == nullptr) return;
    FreeText(response->udn);
    std::free(response);
}

void JRCSResponseConverter::freeJRCSResponse(JRCSResponse* response) {
    delete response;
}

}  // namespace Quendali
