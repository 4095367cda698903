#pragma once

namespace VSTGUI {

// Shared ownership by counting: a new object holds one reference (its creator's);
// remember() adds one, forget() drops one and deletes the object at zero.
// Threads: the user-interface thread only.
class CReferenceCounter {
public:
    CReferenceCounter() = default;
    virtual ~CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;

    void remember() { ++references; }
    void forget()
    {
        if (--references <= 0)
            delete this;
    }
    int getNbReference() const { return references; }

private:
    int references = 1;
};

}  // namespace VSTGUI
