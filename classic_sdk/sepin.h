// One pin of a classic module, as the module sees it: where its value lives,
// its owner and index, and the last status the host reported for it.
// SEModule_base builds one SEPin per host pin at start-up and owns them.
#pragma once

#include <cstdint>

#include "classic_sdk/se_records.h"

class SEModule_base;

class SEPin {
public:
    SEPin();
    virtual ~SEPin();

    SEPin(const SEPin&) = delete;
    SEPin& operator=(const SEPin&) = delete;

    // Binds the pin to its module and value. Without module storage the pin
    // keeps the value in its own 4-byte store (choice: 16 bits, byte: 8 bits,
    // float and int: 32 bits, audio: the buffer address that the host gives
    // for the pin, asked once here). Other datatypes get no value address.
    void Setup(SEModule_base* module, int index, int datatype, void* storage);

    // Tells the host the status of this (output) pin from sample clock `clock`.
    void SendStatus(int clock, int status);
    void SendNotify(int clock, int number);
    bool QueryHost();

    // A new status from the host: the module's InputStatusChanged sees it,
    // then a one-time change settles to quiet.
    void ReceiveStatus(int status);

    // The sample of this audio pin at the current sample clock; 0 when the pin
    // has no buffer or the clock lies outside the current block.
    float CurrentSample();

    int Status() const { return m_pin_status; }
    int Datatype() const { return m_datatype; }
    int Position() const { return m_position; }
    void* ValuePtr() const { return m_value_ptr; }
    // The audio buffer of a DT_FSAMPLE pin (null when there is none).
    float* Buffer() const;

private:
    void* m_value_ptr;
    SEModule_base* m_module;
    int m_position;
    int m_pin_status;
    int m_datatype;
    union {
        std::int32_t word;
        std::int16_t choice;
        std::uint8_t byte;
        float real;
        float* buffer;
    } m_inline_value;
};
