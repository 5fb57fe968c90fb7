/*
 * Shows one native chooser at a time and answers through its response signal. choose stores the
 * dialog and the handler, onResponse collects the paths, and close resets both members; a non-null
 * open_ means that a call is pending.
 */
#include "services/gtk_folder_chooser.hpp"

#include <string>
#include <vector>

#include "commands/command_error.hpp"
#include "runtime/ui_thread.hpp"

namespace ostrelle::shell {

GtkFolderChooser::~GtkFolderChooser() {
    if (open_ != nullptr) close();
}

void GtkFolderChooser::choose(const ChooserRequest& request, ChoiceHandler done) {
    assertUiThread("GtkFolderChooser::choose");
    // Checked before anything changes, so the dialog already open keeps its handler.
    if (open_ != nullptr) throw CommandError("A file chooser is open already");
    // The caller's title wins, even when empty; the defaults depend on whether folders or files
    // are chosen.
    const char* title = request.title ? request.title->c_str() : request.folders ? "Select Folder" : "Open File";
    open_ = gtk_file_chooser_native_new(
        title, parent_(), request.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        request.folders ? "_Select" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(open_);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(open_), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (request.startFolder && !request.startFolder->empty()) {
        gtk_file_chooser_set_current_folder(chooser, request.startFolder->c_str());
    }
    done_ = std::move(done);
    g_signal_connect(open_, "response", G_CALLBACK(onResponse), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(open_));
}

void GtkFolderChooser::onResponse(GtkNativeDialog*, gint response, gpointer self) {
    auto& chooser = *static_cast<GtkFolderChooser*>(self);
    std::vector<std::string> chosen;
    // Any other response leaves the list empty, which the handler takes as cancelled.
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser.open_));
        for (GSList* name = names; name != nullptr; name = name->next) {
            chosen.emplace_back(static_cast<char*>(name->data));
        }
        // The list and its names belong to the caller; the strings were copied above.
        g_slist_free_full(names, g_free);
    }
    // Moved out first because close clears done_; closing before the call lets a new choose pass
    // its check for an open dialog.
    ChoiceHandler done = std::move(chooser.done_);
    chooser.close();
    done(std::move(chosen));  // last: the handler may open the next chooser
}

// Needs an open dialog: both callers make sure of one.
void GtkFolderChooser::close() {
    // Disconnected first, so that no response can reach this object while the dialog is being
    // destroyed.
    g_signal_handlers_disconnect_by_data(open_, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(open_));
    // Destroying a native dialog does not drop the reference held since its creation.
    g_object_unref(open_);
    open_ = nullptr;
    done_ = nullptr;
}

}  // namespace ostrelle::shell
