/*
 * Writes the expected bytes of layer records field by field, so that tests can hold them against
 * what the library reads and writes. RecordWriter appends each value to Record and returns itself,
 * which lets calls chain in the order of the format. The two record functions put their headers
 * around the matrices.
 */
#pragma once

// The records of the trainable nodes, written out without the library's help.

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/bytes.h"

namespace Brackenwold::Testing {

struct Tensor {
    int Rows;
    int Columns;
    std::vector<float> Values;  // Row after row.
};

struct RecordWriter {
    RecordWriter& Byte(uint8_t value) { return Put(value); }
    RecordWriter& Word(uint32_t value) { return Put(value); }
    RecordWriter& Float(float value) { return Put(value); }

    RecordWriter& Matrix(const Tensor& tensor) {
        Word(1).Put<int64_t>(tensor.Rows).Put<int64_t>(tensor.Columns);
        // The record goes column by column, while the tensor holds rows. A 2 x 3 tensor is written
        // in the index order 0, 3, 1, 4, 2, 5.
        for (int column = 0; column < tensor.Columns; ++column) {
            for (int row = 0; row < tensor.Rows; ++row) {
                Float(tensor.Values.at(row * tensor.Columns + column));
            }
        }
        return *this;
    }

    // Copies the value's memory as it is, in the byte order of the machine, so T must be trivially
    // copyable.
    template <class T>
    RecordWriter& Put(T value) {
        Record.resize(Record.size() + sizeof value);
        std::memcpy(&Record[Record.size() - sizeof value], &value, sizeof value);
        return *this;
    }

    Bytes Record;
};

inline Bytes NeuronLayerRecord(const std::vector<Tensor>& tensors) {
    RecordWriter writer;
    writer.Word(2).Byte(0).Word(tensors.size());
    for (const Tensor& tensor : tensors) {
        writer.Matrix(tensor);
    }
    return writer.Word(0).Record;
}

/// `info` is the geometry in use; `tensors` are the filter matrices, then the bias if there is one.
inline Bytes Conv2DLayerRecord(uint32_t type, const std::array<int, 8>& info, const std::vector<Tensor>& tensors) {
    const size_t inputChannels = info[2];
    const size_t outputChannels = info[7];
    RecordWriter writer;
    writer.Word(0).Byte(0).Word(type).Word(0).Put(info).Word(outputChannels);
    for (size_t i = 0; i < tensors.size(); ++i) {
        // Each output channel opens with a header before its filters. With 2 input and 3 output
        // channels, headers precede tensors 0, 2 and 4; tensor 6, the bias, gets none.
        if (i % inputChannels == 0 && i < inputChannels * outputChannels) {
            writer.Word(0).Word(inputChannels);
        }
        writer.Matrix(tensors[i]);
    }
    return writer.Record;
}

}  // namespace Brackenwold::Testing
