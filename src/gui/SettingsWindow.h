#pragma once

#include <map>
#include <optional>

#include <QScrollArea>
#include <QWidget>

#include "gui/GlassButton.h"
#include "gui/GlassCard.h"
#include "ui/AboutModel.h"
#include "ui/CredentialsSettingsModel.h"
#include "ui/GeneralSettingsModel.h"
#include "ui/SettingsWindowModel.h"

class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;

namespace tallywick::gui {

class StoreBridge;

// A tab page that scrolls, over the window background.
class SettingsPage : public QScrollArea {
public:
    explicit SettingsPage(QWidget* parent = nullptr);

protected:
    // The column inside, inset 22 on every side; rebuilt pages replace it.
    QVBoxLayout* replaceContent(int spacing);
};

// "通用": interval, product visibility and order, telemetry consent, and launch at login.
class GeneralTab : public SettingsPage {
    Q_OBJECT
public:
    explicit GeneralTab(StoreBridge& bridge, QWidget* parent = nullptr);
    const GeneralSettingsModel& model() const { return model_; }
    void render();
    // What dropping a dragged row does: moves it and hands the new order to the preference.
    void moveRow(std::size_t from, std::size_t to);
    // The executable the autostart entry runs.
    void setExecutable(std::filesystem::path executable) { executable_ = std::move(executable); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuild();
    QWidget* makeAutoRefreshPanel();
    QWidget* makeProductPanel();
    QWidget* makePrivacyCard();
    QWidget* makeHistoryCard();
    QWidget* makeAlertPanel();
    // A title and caption on the left and a switch on the right.
    QWidget* makeSwitchRow(const std::string& title, const std::string& caption, bool on, const QString& name,
                           std::function<void(bool)> toggled);
    std::size_t dropIndex(QPoint viewportPosition) const;

    StoreBridge& bridge_;
    GeneralSettingsModel model_;
    bool hasModel_ = false;
    bool launchAtLogin_ = false;
    bool dragging_ = false;
    bool pendingRebuild_ = false;
    std::filesystem::path executable_;
    std::vector<QWidget*> productRows_;
};

// One credential card; its field keeps what the user typed across redraws.
class CredentialCardWidget : public GlassCard {
    Q_OBJECT
public:
    CredentialCardWidget(const CredentialsSettingsModel::CredentialCard& card, const QString& text,
                         QWidget* parent = nullptr);
    void setCard(const CredentialsSettingsModel::CredentialCard& card);
    QLineEdit* field() const { return field_; }
    ProductID product() const { return card_.product; }
    GlassButton* saveButton() const { return save_; }
    GlassButton* clearButton() const { return clear_; }

signals:
    void textEdited(ProductID product, const QString& text);
    void saveRequested(ProductID product);
    void clearRequested(ProductID product);

private:
    void rebuildHeader();
    void rebuildButtons();

    CredentialsSettingsModel::CredentialCard card_;
    QVBoxLayout* headerHost_;
    QLineEdit* field_;
    QHBoxLayout* buttonRow_;
    GlassButton* save_ = nullptr;
    GlassButton* clear_ = nullptr;
};

// "凭据": the Claude Code token, the token-plan credentials and the login-state products.
class CredentialsTab : public SettingsPage {
    Q_OBJECT
public:
    explicit CredentialsTab(StoreBridge& bridge, QWidget* parent = nullptr);
    const CredentialsSettingsModel& model() const { return model_; }
    void render();
    CredentialCardWidget* card(ProductID id) const;
    const std::map<ProductID, CredentialEntry>& entries() const { return entries_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void rebuildSystemRows();
    void save(ProductID id);
    void clear(ProductID id);
    CredentialsSettingsModel::Inputs inputs() const;

    StoreBridge& bridge_;
    CredentialsSettingsModel model_;
    bool hasModel_ = false;
    std::map<ProductID, CredentialEntry> entries_;
    std::map<ProductID, CredentialCardWidget*> cards_;
    QVBoxLayout* systemRows_ = nullptr;
};

// "数据来源": four explainer cards.
class DataSourceTab : public SettingsPage {
public:
    explicit DataSourceTab(QWidget* parent = nullptr);
};

// "关于": identity, principles, author and the feedback mail.
class AboutTab : public QWidget {
public:
    explicit AboutTab(StoreBridge& bridge, QWidget* parent = nullptr);
    const AboutModel& model() const { return model_; }
    void render();
    // The system the feedback mail describes, learned once.
    static const SystemDescription& system();

private:
    void rebuild();

    StoreBridge& bridge_;
    AboutModel model_;
    bool hasModel_ = false;
    QVBoxLayout* layout_;
};

// The settings window: a fixed-size window of four tabs over the one store.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    using Tab = SettingsWindowModel::Tab;

    explicit SettingsWindow(StoreBridge& bridge, QWidget* parent = nullptr);
    void selectTab(Tab tab);
    Tab currentTab() const { return current_; }
    GeneralTab& generalTab() { return *general_; }
    CredentialsTab& credentialsTab() { return *credentials_; }
    AboutTab& aboutTab() { return *about_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void render();
    void rebuildTabBar();

    StoreBridge& bridge_;
    Tab current_ = Tab::general;
    QHBoxLayout* tabBar_;
    QStackedWidget* pages_;
    GeneralTab* general_;
    CredentialsTab* credentials_;
    DataSourceTab* dataSource_;
    AboutTab* about_;
};

}  // namespace tallywick::gui
