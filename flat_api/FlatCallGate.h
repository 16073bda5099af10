#ifndef QND_FLAT_API_FLATCALLGATE_H
#define QND_FLAT_API_FLATCALLGATE_H

#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <mutex>

// The calls of one control point's flat functions against its stop. A function holds a Call
// for as long as it uses the control point's profile, manager or device objects; the stop
// holds the gate Closed while it destroys them. Closing refuses the calls that come later and
// waits until the calls in progress have returned. A refused call is never made to wait: it may
// come from inside a callback whose delivery the stop waits for, so it answers at once as the
// function does for a control point that is not started. The gate opens again when the stop
// is done; stops that overlap close it one after the other. One gate per control point, kept by
// the file of its functions, made on first use and never destroyed.

namespace lontavo {
namespace flatapi {

/// The gate between one control point's flat functions and its stop.
class FlatCallGate {
  public:
    /// One call of a flat function: admitted unless a stop holds the gate closed.
    class Call {
      public:
        /// Never waits, unless `waitWhileClosed`: then a closed gate is waited for (a start
        /// from outside a callback; never from inside one).
        explicit Call(FlatCallGate& gate, bool waitWhileClosed = false);
        /// Ends the call.
        ~Call();
        Call(Call const&) = delete;
        Call& operator=(Call const&) = delete;
        /// False when the call was refused: the control point is being destroyed.
        bool Admitted() const { return admitted_; }

      private:
        FlatCallGate& gate_;
        const bool admitted_;
    };

    /// A stop's hold: for the life of the object later calls are refused and none is in
    /// progress. Must not be made by a thread inside a call of the same gate (stops asked for
    /// from inside callbacks are handed on, so they never are); logs as `function` under
    /// `module` when it waits for calls.
    class Closed {
      public:
        Closed(FlatCallGate& gate, const char* function, int module);
        /// Opens the gate again.
        ~Closed();
        Closed(Closed const&) = delete;
        Closed& operator=(Closed const&) = delete;

      private:
        FlatCallGate& gate_;
    };

    FlatCallGate() = default;
    FlatCallGate(FlatCallGate const&) = delete;
    FlatCallGate& operator=(FlatCallGate const&) = delete;

  private:
    bool __Enter(bool waitWhileClosed);
    void __Leave();

    std::mutex mutex_;
    std::condition_variable changed_;  // signalled when a call ends or the gate opens
    int calls_ = 0;                    // guarded by mutex_: calls in progress
    bool closed_ = false;              // guarded by mutex_: a stop holds the gate
};

/// A control point's profile for one call, found by `find` once the call is admitted; null when
/// the call is refused (the function then answers as for a control point that is not started).
template <class Profile>
class ProfileInCall {
  public:
    ProfileInCall(FlatCallGate& gate, Profile* (*find)())
        : call_(gate), profile_(call_.Admitted() ? find() : nullptr) {}
    ProfileInCall(ProfileInCall const&) = delete;
    ProfileInCall& operator=(ProfileInCall const&) = delete;

    /// The profile, or null.
    Profile* get() const { return profile_; }

  private:
    const FlatCallGate::Call call_;
    Profile* const profile_;
};

/// A device object of a control point found for one call, held together with the call: the
/// object is released before the call ends, so the stop never destroys what it still reaches.
template <class Device>
class DeviceInCall {
  public:
    /// The call through `gate`; no object yet.
    explicit DeviceInCall(FlatCallGate& gate) : call_(gate) {}
    DeviceInCall(DeviceInCall const&) = delete;
    DeviceInCall& operator=(DeviceInCall const&) = delete;

    /// False when the call was refused.
    bool Admitted() const { return call_.Admitted(); }
    /// The reference for the lookup to fill.
    boost::shared_ptr<Device>& Held() { return device_; }
    /// True when an object is held.
    explicit operator bool() const { return device_ != nullptr; }
    /// The object (only when held).
    Device* operator->() const { return device_.get(); }
    /// The object (only when held).
    Device& operator*() const { return *device_; }

  private:
    FlatCallGate::Call call_;
    boost::shared_ptr<Device> device_;  // declared after call_: released before the call ends
};

}  // namespace flatapi
}  // namespace lontavo

#endif
