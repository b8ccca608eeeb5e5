#pragma once
// Batch conversion of Standard MIDI Files into the content databases: every
// track of a file into a phrase or a rhythm, or a file's chords into a chord
// progression; one file, or a whole folder tree (every file, whatever its
// extension; files that are not MIDI files convert nothing). Each file is
// read with PMIDIFileInfo and built into a temporary song (CreateSong).
//
// group null or empty stores into "Converted"; a subfolder's records go to
// its parent's group, a backslash and its name. maxBars above 0 cuts each
// phrase or rhythm at maxBars x 1024 ticks. relative and trim are those of
// PMIDIFileInfo::CreateSong. The forms that store records need their
// database (phrase_database, rhythm_database, chord_progression_database);
// without it they store nothing.
#include "TArray.h"

class ChordProgression;

// Phrases added; trackIds (null: every track) names the temporary song's
// track IDs to convert.
int ConvertMIDIFileToPhrase(const char* path, const char* group, int relative, int trim,
                            int maxBars, const TArray<int>* trackIds);
// Rhythms added.
int ConvertMIDIFileToRhythm(const char* path, const char* group, int trim, int maxBars);
// 1 the progression was filled (named after the file with useFileName, else
// after its chords; without keepLengths positions and lengths are 0), 0 the
// file has no chords, -1 it is not a valid MIDI file. No database is used.
int ConvertMIDIFileToProgression(const char* path, int keepLengths, int useFileName,
                                 ChordProgression* progression);
// As above; on 1 the progression is added to the database.
int ConvertMIDIFileToProgression(const char* path, const char* group, int keepLengths,
                                 int useFileName);

// Sums over the tree. Folders deeper than 64 levels below the one given are
// not entered, so a loop of symbolic links ends.
int ConvertMIDIFolderToPhrase(const char* folder, const char* group, int relative, int trim,
                              int maxBars);
int ConvertMIDIFolderToRhythm(const char* folder, const char* group, int trim, int maxBars);
int ConvertMIDIFolderToProgression(const char* folder, const char* group, int keepLengths,
                                   int useFileName);
