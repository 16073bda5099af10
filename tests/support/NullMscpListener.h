/*
 * Turns the response interface into a base class whose callbacks do nothing, so that a derived
 * class writes just the ones it needs. No state is kept: the arguments are unnamed and dropped on
 * return, so a derived class that needs a result has to store it itself. Each signature must match
 * the base exactly, since override turns a mismatch into a compile error.
 */
#ifndef QND_TESTS_SUPPORT_NULLMSCPLISTENER_H
#define QND_TESTS_SUPPORT_NULLMSCPLISTENER_H

#include "server_cp/MSCPListeners.h"

namespace qnd_test {

/// A MediaServerActionResponseListener that ignores every result; tests and benchmarks
/// override the few they wait for.
class NullMscpListener : public lontavo::mscp::MediaServerActionResponseListener {
  public:
    void OnBrowseResponseReceived(const int&, int,
                                  const lontavo::profile_utils::BrowseItems&) override {}
    void OnSearchResponseReceived(const int&, int,
                                  const lontavo::profile_utils::BrowseItems&) override {}
    // The item arrives as a shared pointer by value, unlike the text results below, which arrive
    // as references to one; an override in a test has to repeat that difference.
    void OnCreateObjectResponseReceived(const int&, int,
                                        boost::shared_ptr<lontavo::profile_utils::Item>) override {}
    void OnImportResourceResponseReceived(const int&, int,
                                          boost::shared_ptr<std::string>&) override {}
    void OnExportResourceResponseReceived(const int&, int,
                                          boost::shared_ptr<std::string>&) override {}
    void OnSearchCapabilitiesResponseReceived(const int&, int,
                                              boost::shared_ptr<std::string>&) override {}
    void OnSortCapabilitiesResponseReceived(const int&, int,
                                            boost::shared_ptr<std::string>&) override {}
    void OnSystemUpdateIDResponseReceived(const int&, int,
                                          boost::shared_ptr<std::string>&) override {}
    void OnDestroyObjectResponseReceived(const int&, int) override {}
    void OnDeleteResourceResponseReceived(const int&, int) override {}
    void OnStopTransferResponseReceived(const int&, int) override {}
    void OnTransferProgressResponseReceived(const int&, int, boost::shared_ptr<std::string>&,
                                            boost::shared_ptr<std::string>&,
                                            boost::shared_ptr<std::string>&) override {}
    void OnProtocoInfoResponseReceived(const int&, int, boost::shared_ptr<std::string>&,
                                       boost::shared_ptr<std::string>&) override {}
    void OnXSetBookMarkResponseReceived(const int&, int) override {}
    // An error is dropped like a result: a test that waits for another callback and keeps this
    // empty body learns nothing of the failure.
    void OnErrorResponseReceived(const int&, int, boost::shared_ptr<std::string>&) override {}
};

}  // namespace qnd_test

#endif
