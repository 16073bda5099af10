/*
 * Copies a playback result between its Java object and a flat C record, and releases either form.
 * Towards C, every field is read before anything is allocated, so a failed read needs no clean-up.
 * Towards Java, the object is created first and then filled field by field.
 */
#include "jni/JAVSResponse.h"

#include "jni/JRecordText.h"

namespace Quendali {

QuendaliAVSResponse* JAVSResponseConverter::createCAVSResponse(const JAVSResponse& response) {
    std::string udn, duration, currentUri, port, additionalInfo;
    int position = 0, state = 0, stoppedReason = 0;
    // The chain stops at the first getter that fails. A null Java text counts as a failure, so a
    // response with only its duration null gives no record at all.
    if (!response.getUDN(udn) || !response.getPosition(position) ||
        !response.getDuration(duration) || !response.getCurrentUri(currentUri) ||
        !response.getState(state) || !response.getPort(port) ||
        !response.getStoppedReason(stoppedReason) || !response.getAdditionalInfo(additionalInfo))
        return nullptr;
    QuendaliAVSResponse* record = NewRecord<QuendaliAVSResponse>();
    if (record == nullptr) return nullptr;
    record->udn = DupText(udn);
    record->current_uri = DupText(currentUri);
    record->duration = DupText(duration);
    record->port = DupText(port);
    record->additional_info = DupText(additionalInfo);
    record->position = position;
    record->state = state;
    record->stopped_reason = stoppedReason;
    return record;
}

JAVSResponse* JAVSResponseConverter::createJAVSResponse(JNIEnv* env,
                                                        const QuendaliAVSResponse& response) {
    if (env == nullptr) return nullptr;
    JAVSResponse* wrapper = new JAVSResponse(env);
    // The wrapper exists even when Java could not create the object, so it has to be deleted here
    // before reporting failure.
    if (wrapper->getObject() == nullptr) {
        delete wrapper;
        return nullptr;
    }
    wrapper->setUDN(response.udn);
    wrapper->setPosition(response.position);
    wrapper->setDuration(response.duration);
    wrapper->setCurrentUri(response.current_uri);
    wrapper->setState(response.state);
    wrapper->setPort(response.port);
    wrapper->setAdditionalInfo(response.additional_info);
    wrapper->setStoppedReason(response.stopped_reason);
    return wrapper;
}

void JAVSResponseConverter::freeCAVSResponse(QuendaliAVSResponse* response) {
    if (response == nullptr) return;
    // The texts go before the record, which holds the pointers to them. A text member added to the
    // record needs its own line here.
    FreeText(response->udn);
    FreeText(response->current_uri);
    FreeText(response->duration);
    FreeText(response->port);
    FreeText(response->additional_info);
    std::free(response);
}

void JAVSResponseConverter::freeJAVSResponse(JAVSResponse* response) {
    delete response;
}

}  // namespace Quendali
