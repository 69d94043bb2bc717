#pragma once
// Command ids of the main window. The menu items, the view's picture buttons
// and the keyboard accelerators all raise these numbers, and one dispatch
// routes them; a button carries the same id as its menu item, so the two
// can never do different things.

namespace app {

enum CommandId : int {
    // The application's standard commands.
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,

    ID_HELP_MANUAL = 32772,     // opens the PDF manual beside the program
    ID_DEVICE_SETUP = 32773,    // choose the MIDI IN and MIDI OUT ports
    ID_SAVE_NOVO_DATA = 32774,  // receive the sequencer's memory into a .BLK file
    ID_SEND_NOVO_DATA = 32775,  // send a .BLK file (or one song or pattern of it)
    ID_CONVERT_TO_SMF = 32776,  // fetch one song as a Standard MIDI File
    ID_SEND_SMF = 32777,        // send a MIDI file in as a song
    ID_NOVO_CONTROL = 32778,    // list and clear songs and patterns
    ID_FILE_OPEN_FOLDER = 32779, // a folder of .BLK files in one library list
    ID_HELP_SAVE_TRANSFER_LOG = 32780, // save the latest command's transfer log
};

// Prompt of the Manual item (shown as its status tip).
inline constexpr const char* kManualPrompt = "Open Manual";

} // namespace app
