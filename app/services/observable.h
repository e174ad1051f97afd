#pragma once
// An observable value: a small QObject that holds one value and emits changed() whenever a
// value is set, also one equal to the old (a fetch that brings the same list again still
// tells its listeners that it has come). UI thread only.

#include <QObject>

#include <utility>

namespace kavarin {

// The signal half; Q_OBJECT cannot be on a template.
class ObservableBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

template <typename T>
class Observable : public ObservableBase {
public:
    explicit Observable(T value = T(), QObject* parent = nullptr) : ObservableBase(parent), value_(std::move(value)) {}

    const T& value() const { return value_; }
    void set(T value)
    {
        value_ = std::move(value);
        emit changed();
    }

private:
    T value_;
};

}  // namespace kavarin
