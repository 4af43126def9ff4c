#pragma once
// A bound event handler: an object and one of its methods taking the sender, called as one.
// Two are equal when they bind the same method of the same object, so code and tests can tell
// which handler a timer or control has.

#include <QObject>
#include <cstring>
#include <functional>
#include <typeindex>

class BoundHandler {
public:
    BoundHandler() = default;

    template <class T>
    BoundHandler(T* object, void (T::*method)(QObject* Sender))
        : call_([object, method](QObject* Sender) { (object->*method)(Sender); })
        , object_(object)
        , type_(typeid(method)) {
        static_assert(sizeof(method) <= sizeof(code_));
        std::memcpy(code_, &method, sizeof(method));
    }

    explicit operator bool() const { return static_cast<bool>(call_); }
    void operator()(QObject* Sender) const { call_(Sender); }

    friend bool operator==(const BoundHandler& a, const BoundHandler& b) {
        return a.object_ == b.object_ && a.type_ == b.type_ &&
               std::memcmp(a.code_, b.code_, sizeof(a.code_)) == 0;
    }

private:
    std::function<void(QObject*)> call_;
    const void* object_ = nullptr;
    std::type_index type_ = typeid(void);
    unsigned char code_[2 * sizeof(void*)] = {};
};
