#pragma once
// Creating, saving and tearing down the databases the engine shares. The
// databases live behind process-wide pointers; only the start-up and the
// clean-up below write them, everything else reads them (without a lock, from
// any thread) and tests a pointer before use: most of them stay null.
//
// The pointers of the chord, scale, instrument, phrase, variation, curve and
// rule-set databases and the rhythm generator list are declared beside their
// classes; the rest are declared here.
#include "PString.h"

class ArticulationDB;
class ChordProgressionDB;
class DrumMapDB;
class IdeaDB;
class RhythmDB;
class SongTemplateDB;
class TrackTemplateDB;

// Never created by the start-up: null unless a test or a later subsystem
// sets them.
extern ChordProgressionDB* chord_progression_database;
extern RhythmDB* rhythm_database;
extern SongTemplateDB* song_template_database;
extern IdeaDB* idea_database;
extern ArticulationDB* articulation_database;
extern TrackTemplateDB* track_template_database;
// Left alone by the start-up.
extern DrumMapDB* drummap_database;

// The progress callback the start-up accepts; it is never called.
typedef void (*KELDStatusFunction)(const char* text, int value);

// Creates the shared databases on the data folder (the path as given, no
// separator check): chords, scales (adding "Major" and "Minor" to the user
// scale file when missing), instruments, the rhythm generator list, phrases
// with the factory phrases (all on dataFolder + "/DB"), then the variations
// on dataFolder itself. The other database pointers become null; the drum
// map and voicing pointers are not touched.
//
// Several plug-in instances share the process, so a database whose pointer
// is already set is kept, never replaced: a second call creates only what a
// clean-up removed. Runs on the user-interface thread; reports nothing.
void KELDInitialize(const char* dataFolder, KELDStatusFunction status);

// Destroys the scale, instrument and chord databases, then the phrase and
// variation databases (each writes its changed records first), then the
// rhythm generator list with its definitions, and clears their pointers;
// the pointers the start-up never sets stay. A later KELDInitialize creates
// everything again. Safe to repeat. Runs when nothing else uses the
// databases: the plug-in calls it from the module's last exit.
void KELDCleanup();

// Writes the changed records of the scale database, then of the instrument
// database; a database that does not exist is passed over.
void KELDSaveAllDatabases();

// The data folder the plug-in passes to KELDInitialize: "Cantivo" in the
// user's Documents folder; empty when no home folder is known.
PString KELDDataFolder();
