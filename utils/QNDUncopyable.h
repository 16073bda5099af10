#ifndef QND_UTILS_QNDUNCOPYABLE_H
#define QND_UTILS_QNDUNCOPYABLE_H

/// Private base of the system's singletons, lists, sessions and messages: no copies.
class QNDUncopyable {
protected:
    QNDUncopyable() = default;

public:
    virtual ~QNDUncopyable() = default;
    QNDUncopyable(const QNDUncopyable&) = delete;
    QNDUncopyable& operator=(const QNDUncopyable&) = delete;
};

#endif
