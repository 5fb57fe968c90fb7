#pragma once
// The chooser as a native dialog (GtkFileChooserNative: the desktop portal's chooser where there is
// one, GTK's own otherwise), modal over window "main". It never runs a loop of its own: the call is
// answered from the dialog's "response" signal. One at a time; GTK thread only.
#include <gtk/gtk.h>

#include <functional>

#include "services/folder_chooser.hpp"

namespace ostrelle::shell {

class GtkFolderChooser final : public FolderChooser {
public:
    // `parent` gives window "main", or null once it has gone.
    explicit GtkFolderChooser(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}
    // An open dialog is destroyed unanswered: its call is rejected as ended without an answer.
    ~GtkFolderChooser() override;
    GtkFolderChooser(const GtkFolderChooser&) = delete;
    GtkFolderChooser& operator=(const GtkFolderChooser&) = delete;

    // Throws CommandError while another chooser is open.
    void choose(const ChooserRequest& request, ChoiceHandler done) override;

private:
    static void onResponse(GtkNativeDialog* dialog, gint response, gpointer self);
    void close();

    std::function<GtkWindow*()> parent_;
    GtkFileChooserNative* open_ = nullptr;
    ChoiceHandler done_;
};

}  // namespace ostrelle::shell
