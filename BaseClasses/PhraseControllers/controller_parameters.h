#pragma once
// controller_parameters: the generation parameter bag, the third argument of
// every work function. It carries the chords and scales around a phrase (its
// own, or the song's lists it is pointed at), the time signature, tempo, the
// phrase's position and length, and extra values under four-character keys.
//
// The track fills one bag per phrase; work functions only read it. Not
// locked: it belongs to the thread that generates or renders.
#include <cstdint>

#include "BasicChord.h"
#include "Scale.h"
#include "Signature.h"
#include "TArray.h"
#include "TList.h"

struct controller_parameters
{
public:
    struct single_controller_parameter
    {
        uint32_t key = 0;
        // A 32-bit integer or a float's bits in the low half (high half 0),
        // or a 64-bit integer.
        uint64_t value = 0;
    };

    controller_parameters();
    controller_parameters(const controller_parameters& other);
    controller_parameters& operator=(const controller_parameters& other);
    ~controller_parameters();

    // Append an entry; an existing entry with the same key stays first.
    void AddInt32(uint32_t key, int v);
    void AddInt64(uint32_t key, long long v);
    void AddFloat(uint32_t key, float v);
    bool HasParameter(uint32_t key) const;
    // The first entry with the key; 0 without one.
    int GetInt32(uint32_t key) const;
    long long GetInt64(uint32_t key) const;
    float GetFloat(uint32_t key) const;

    // The bag takes ownership.
    void AddChord(BasicChord* chord);
    void AddScale(Scale* scale);
    // Read a list owned elsewhere instead of the own one; null switches back.
    // The list must outlive every use of the bag while it is set.
    void UseExternalChordList(TList<BasicChord*>* list) { external_chords = list; }
    void UseExternalScaleList(TList<Scale*>* list) { external_scales = list; }

    int CountChords() const;
    // The chord (scale) in force at tick: the last one starting at or before
    // it, the first one when all start later, the default when there is none.
    // Never null; valid while the bag and the list stay unchanged.
    BasicChord* GetChord(int tick);
    Scale* GetScale(int tick);
    // Appends the chords starting in [start, end), in list order.
    void GetAllChords(int start, int end, TList<BasicChord*>& out);

    // Empties the entries and the owned chords and scales; everything else
    // keeps its value.
    void Clear();
    // One chord "tmp" over a C major scale, 1024 ticks from 0, in 4/4.
    void SetupAsDefault();

    TArray<single_controller_parameter> entries;
    TObjectList<BasicChord*> chords;
    TObjectList<Scale*> scales;
    TList<BasicChord*>* external_chords = nullptr;
    TList<Scale*>* external_scales = nullptr;
    Signature signature{4, 4};
    int32_t signature_start = 0;
    float tempo = 120.0f;
    int32_t phrase_position = 0;
    int32_t phrase_length = 256;
    BasicChord default_chord;
    Scale default_scale;

private:
    const single_controller_parameter* Find(uint32_t key) const;
    void CopyOwnedLists(const controller_parameters& other);
};
