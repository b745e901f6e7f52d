/*
 * Serializes an XmModule into the bytes of an XM file, in order: the song header with a 256-entry
 * order table, then each pattern as a packed cell stream, then each instrument's header followed
 * by its delta-coded sample. Every multi-byte field goes through Put16/Put32, which write
 * little-endian. WriteXm checks song length, counts and pattern shapes first, and every failure
 * throws std::runtime_error.
 */
#include "xm_file.h"

#include <algorithm>
#include <stdexcept>

namespace {

void Put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    Put8(out, v & 0xFF);
    Put8(out, (v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Fixed-size text field, padded with zero bytes.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    // Longer text is cut to `size` bytes, leaving no terminating zero.
    for (size_t i = 0; i < size; ++i) Put8(out, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// The usual packing: a cell with every field present is written as five
// plain bytes; otherwise a flag byte (0x80 | which fields follow) comes first.
void PutCell(std::vector<uint8_t>& out, const XmCell& c) {
    uint8_t mask = 0x80;
    // A zero field counts as absent and is left out, and the reader takes it back as 0; an empty
    // cell packs to the single byte 0x80.
    if (c.note) mask |= 0x01;
    if (c.instrument) mask |= 0x02;
    if (c.volume) mask |= 0x04;
    if (c.effect) mask |= 0x08;
    if (c.param) mask |= 0x10;
    // 0x9F means all five bits are set, so the flag byte would save nothing; a cell with note 49
    // and instrument 1 only becomes 0x83, 49, 1.
    if (mask == 0x9F) {
        Put8(out, c.note);
        Put8(out, c.instrument);
        Put8(out, c.volume);
        Put8(out, c.effect);
        Put8(out, c.param);
        return;
    }
    Put8(out, mask);
    if (c.note) Put8(out, c.note);
    if (c.instrument) Put8(out, c.instrument);
    if (c.volume) Put8(out, c.volume);
    if (c.effect) Put8(out, c.effect);
    if (c.param) Put8(out, c.param);
}

void PutPattern(std::vector<uint8_t>& out, const XmPattern& p) {
    std::vector<uint8_t> packed;
    for (const XmCell& c : p.cells) PutCell(packed, c);
    // The packed size must fit the 16-bit field written below.
    if (packed.size() > 0xFFFF) throw std::runtime_error("pattern too large");
    // 9 = 4 for this length, 1 for the packing type, 2 for rows and 2 for the packed size.
    Put32(out, 9);  // pattern header length
    Put8(out, 0);   // packing type
    Put16(out, p.rows);
    Put16(out, packed.size());
    out.insert(out.end(), packed.begin(), packed.end());
}

void PutEnvelope(std::vector<uint8_t>& out, const XmEnvelope& e) {
    // Always 12 points, or 48 bytes, with unused points written as zeros.
    for (size_t i = 0; i < 12; ++i) {
        Put16(out, i < e.points.size() ? e.points[i].tick : 0);
        Put16(out, i < e.points.size() ? e.points[i].value : 0);
    }
}

uint8_t EnvelopeType(const XmEnvelope& e) {
    if (e.points.empty()) return 0;
    // Bit 1 turns the envelope on, bit 2 adds the sustain point and bit 4 the loop.
    uint8_t type = 1;
    if (e.sustain >= 0) type |= 2;
    if (e.loopStart >= 0) type |= 4;
    return type;
}

void PutInstrument(std::vector<uint8_t>& out, const XmInstrument& ins) {
    const XmSample& s = ins.sample;
    const XmEnvelope& env = ins.volumeEnvelope;
    if (env.points.size() > 12) throw std::runtime_error("envelope with more than 12 points");

    // Remembered so that the header can be padded to exactly 263 bytes after its variable-length
    // fields.
    const size_t start = out.size();
    Put32(out, 263);  // instrument header size, as the usual trackers write it
    PutText(out, ins.name, 22);
    Put8(out, 0);   // type
    Put16(out, 1);  // samples
    Put32(out, 40);  // sample header size
    for (int i = 0; i < 96; ++i) Put8(out, 0);  // every note plays sample 0
    PutEnvelope(out, env);
    PutEnvelope(out, XmEnvelope{});  // no panning envelope
    Put8(out, env.points.size());
    // No panning points; the zeros after the volume loop end fill the panning sustain, loop start
    // and loop end.
    Put8(out, 0);
    // Unset indices (-1) are written as 0; EnvelopeType's bits decide whether the reader uses
    // them.
    Put8(out, std::max(env.sustain, 0));
    Put8(out, std::max(env.loopStart, 0));
    Put8(out, std::max(env.loopEnd, 0));
    Put8(out, 0);
    Put8(out, 0);
    Put8(out, 0);
    Put8(out, EnvelopeType(env));
    Put8(out, 0);
    Put8(out, ins.vibratoType);
    Put8(out, ins.vibratoSweep);
    Put8(out, ins.vibratoDepth);
    Put8(out, ins.vibratoRate);
    Put16(out, ins.fadeout);
    while (out.size() - start < 263) Put8(out, 0);  // reserved

    // Lengths and loop points are counted in bytes: two per 16-bit frame.
    Put32(out, s.data.size() * 2);
    // Without a loop, the loop start is written as 0 whatever loopStart holds.
    Put32(out, s.loopLength ? s.loopStart * 2 : 0);
    Put32(out, s.loopLength * 2);
    Put8(out, s.volume);
    Put8(out, static_cast<uint8_t>(s.finetune));
    Put8(out, (s.loopLength ? 0x01 : 0x00) | 0x10);  // forward loop, 16-bit
    Put8(out, s.panning);
    Put8(out, static_cast<uint8_t>(s.relativeNote));
    Put8(out, 0);  // delta coding
    PutText(out, s.name, 22);

    int16_t previous = 0;
    for (int16_t v : s.data) {
        // Each value is stored as its difference from the previous one, in wrapping 16-bit
        // arithmetic: 100 then 50 stores 100, then 0xFFCE (-50).
        Put16(out, static_cast<uint16_t>(static_cast<uint16_t>(v) - static_cast<uint16_t>(previous)));
        previous = v;
    }
}

}  // namespace

std::vector<uint8_t> WriteXm(const XmModule& m) {
    // The order table holds 256 entries, so a song has 1 to 256 positions.
    if (m.orders.empty() || m.orders.size() > 256) throw std::runtime_error("bad song length");
    if (m.patterns.size() > 256 || m.instruments.size() > 128) throw std::runtime_error("too many patterns or instruments");

    std::vector<uint8_t> out;
    PutText(out, "Extended Module: ", 17);
    PutText(out, m.name, 20);
    Put8(out, 0x1A);
    PutText(out, m.tracker, 20);
    Put16(out, 0x0104);
    // 276 = 20 bytes of fields plus the 256-byte order table.
    Put32(out, 276);  // header size from here: 20 bytes of fields and the order table
    Put16(out, m.orders.size());
    Put16(out, m.restart);
    Put16(out, m.channels);
    Put16(out, m.patterns.size());
    Put16(out, m.instruments.size());
    Put16(out, 1);  // linear frequency table
    Put16(out, m.speed);
    Put16(out, m.tempo);
    // Positions past the song's length are padded with pattern 0.
    for (int i = 0; i < 256; ++i) Put8(out, i < static_cast<int>(m.orders.size()) ? m.orders[i] : 0);

    for (const XmPattern& p : m.patterns) {
        // Rows times channels must equal the cell count, because PutPattern writes every cell with
        // no row markers.
        if (p.channels != m.channels || p.cells.size() != static_cast<size_t>(p.rows * p.channels))
            throw std::runtime_error("pattern does not match the channel count");
        PutPattern(out, p);
    }
    for (const XmInstrument& ins : m.instruments) PutInstrument(out, ins);
    return out;
}
