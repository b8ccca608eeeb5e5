#pragma once
// ChordDB: the database of chord types read from "*.taCHRD" library files,
// one BasicChord per record (long name, short names, kind and note offsets
// from the lowest note). Besides look-ups by name it is the chord identifier:
// note lists, 128-entry note arrays and 12-bit pitch-class masks become named
// chords, with inversions and scoring.
//
// One instance per process, reached through chord_database. The look-ups take
// no lock and set the scratch root (and sometimes the octave) of the stored
// chords, so only one thread at a time may search, and never while library
// files are read.
#include "Database2.h"

#include <cstdint>

class BasicChord;
class MenuModel;
class PMessage;
class PropertyList;
class Scale;

// When non-zero, searches by mask prefer chords with a seventh: the mask
// look-up tries them first, and the candidate search scans the chords
// without a sixth before those with one. 0, and nothing changes it.
extern int32_t seventh_chord_has_higher_priority;

class ChordDB : public Database2
{
public:
    // Scans the folder recursively for chord library files. New records go
    // to "UserChords.taCHRD" in that folder.
    explicit ChordDB(const char* folder);
    // Writes changed records back and deletes every record's chord.
    ~ChordDB() override;

    int ReadRecord(Record2* record, PropertyList* list) override;
    int WriteRecord(Record2* record, PropertyList* list) override;
    void WriteHeaderComments(PropertyList* list) override;
    void DeleteRecordObject(Record2* record) override;
    bool SynthesizeToken(Record2* record, const char* token, char* out, int outSize) override;

    // The record's chord, or one shared empty chord (never null).
    BasicChord* GetRecordObject(Record2* record) const;
    // The chord of the physical record at index; null out of range.
    BasicChord* ChordAt(int index) const;
    // A new record owning chord. Built-in records are only added; others go
    // to the end of the user file, which is saved.
    Record2* AddChord(BasicChord* chord, const char* group, bool builtIn);

    // Look-ups by name (ignoring case): 0, or -1 with chord unchanged. A null
    // chord makes them a presence test.
    int32_t FindChord(const char* name, BasicChord* chord);
    int32_t FindChord(const char* name, const char* group, BasicChord* chord);

    // Masks: bit 11 - p for pitch class p (C = 0x800, B = 0x001).
    int32_t FindChordByMask(int mask, int root, BasicChord* chord);
    // Appends new chords (the caller owns them) whose mask contains mask.
    void FindAllChordsByMaskIncludingNotes(int mask, TList<BasicChord*>* list, bool skipSimple);
    int32_t FindSimplestChordByMaskIncludingNotes(int mask, int root, BasicChord* chord);

    // The note-list identifier: MIDI notes, lowest first. Never fails: an
    // unknown chord is named by its intervals; returns 0.
    int32_t FindChord(const unsigned char* notes, int count, BasicChord* chord,
                      bool withInversions, bool absolute);
    // The same for 16-bit notes, of which each note's low byte counts.
    int32_t FindChord(const short* notes, int count, BasicChord* chord, bool withInversions,
                      bool absolute);
    int32_t FindChord_IsSuitableChordWithInversion(const BasicChord* recordChord,
                                                   const unsigned char* notes, int count,
                                                   BasicChord* outChord, bool absolute);
    int32_t FindChord_InversionLoop(const BasicChord* recordChord, const unsigned char* notes,
                                    int count, BasicChord* outChord, bool absolute);
    // Front ends of the identifier. The first flag has no effect; note the
    // order of the other two, which differs from FindChord.
    void FindChordByNoteArray128(const unsigned char* noteFlags, BasicChord* chord, bool flag,
                                 bool absolute, bool withInversions);
    void FindChordByNoteArray(const unsigned char* notes, int count, BasicChord* chord,
                              bool flag, bool absolute, bool withInversions);
    // source and chord may be the same object.
    void FindChordByChordNotes(BasicChord* source, BasicChord* chord, bool flag, bool absolute,
                               bool withInversions);
    // "(R-3-5)" from the offsets 0, 4, 7; "-" for no notes.
    static PString GetNameForUnknownChord(int count, const short* offsets);

    // Chords of a scale, appended as new chords the caller owns.
    void GetAllChordsForScale(Scale* scale, TList<BasicChord*>* list);
    void GetAllChordsForScaleForBaseNote(Scale* scale, int root, TList<BasicChord*>* list);
    void GetAllChordsForScaleForHighestNote(Scale* scale, int highestNote,
                                            TList<BasicChord*>* list);

    // ---- Menus ----
    // Record entries carry a copy of message (or an empty one of code what)
    // with "name", "object" (the chord) and "record"; the entry named
    // current is marked. mode 0: every record in a flat list ("<no items
    // found>" when there is none, the first entry marked when none is
    // current; messages only when what is not 0); mode 1: records without
    // group, then the group submenus; mode 2: the submenus, then the
    // records without group; other modes: the submenus alone. Appends.
    void PrepareMenuItems(MenuModel* menu, uint32_t what, const char* current, int mode,
                          const PMessage* message);
    // Submenus for the direct sub-groups of groupPath ('' between levels;
    // "" for the top), then, below the top, the records of groupPath itself.
    void AddSubgroupsToPopup(MenuModel* menu, const char* groupPath, const PMessage* message,
                             const char* current);
    // The same for the chords at root: only chords in scale count (every
    // chord when all is set, those outside labelled with " (!)"); a null
    // scale holds every chord. Top-level submenu labels keep a leading ''.
    void AddSubgroupsToPopupWithinScale(MenuModel* menu, const char* groupPath,
                                        const PMessage* message, const char* current, Scale* scale,
                                        int root, bool all);

private:
    // The stored chords in record order, up to the first record without one.
    int CountChords() const;
};

// The process-wide chord database; null until the databases are set up.
extern ChordDB* chord_database;
