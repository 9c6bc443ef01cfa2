#pragma once

#include <QVariant>

// Typed access to one CiA 301 data type, on a node (SDO) and in the drive library's local dictionary.
// Accessors are shared, created once per code and kept for the whole run (see fromDataType).
class IType {
public:
    explicit IType(int code) : m_code(code) {}
    virtual ~IType() = default;

    int code() const { return m_code; }

    virtual int byteSize() const = 0;
    // The value of the local entry, 0 when it cannot be read.
    virtual void readLocal(int index, int subIndex, QVariant& value) const = 0;
    // The drive library's result; a value that does not convert to the type or does not fit it is
    // refused (VELTRONA_ERR_BAD_ARGUMENT) and nothing is written.
    virtual int writeLocal(int index, int subIndex, const QVariant& value) const = 0;
    // On failure the value is left untouched.
    virtual bool read(int deviceIndex, int nodeId, int index, int subIndex, QVariant& value) const = 0;
    // A value that does not convert to the type or does not fit it is refused and nothing is sent.
    virtual bool write(int deviceIndex, int nodeId, int index, int subIndex, const QVariant& value) const = 0;

    // The accessor of a data-type code (2 INTEGER8 .. 8 REAL32), none for any other code. Any thread.
    static IType* fromDataType(int code);

private:
    const int m_code;
};
