#pragma once

#include <QList>
#include <QSettings>
#include <functional>

class QProgressDialog;

#include "device/dictindex.h"
#include "manager/singleton.h"
#include "ui/ui_parasallwidget/iparamsmodel.h"

// The one parameter table of the program, shared by the parameter pages: loads the current product's
// EDS once, reads and writes the rows on the current node and keeps the operator's custom list with
// its two default values per parameter (saved to <program dir>/config/custom_paras.ini).
// GUI thread only.
class ParamsModel : public IParamsModel, public Singleton<ParamsModel> {
    Q_OBJECT
    friend class Singleton<ParamsModel>;

public:
    ~ParamsModel() override;

    // Reads every row from the drive (cancellable progress dialog); "--" in every row when the node is
    // not connected or does not answer.
    void readAll();
    // Writes every row whose value to write differs from the current one as the object's type holds
    // them, after a confirmation. Values that do not fit their object's type are refused beforehand and
    // nothing is written. A write succeeds when the object then holds the value as its type holds it (the
    // nearest float for REAL32), and the value to write becomes what it holds; the other rows are listed
    // as failed and keep the value typed.
    void writeChanged();
    // The rows writeChanged() would write: those with a writer whose value to write differs from the
    // current one as the object's type holds them.
    QList<int> changedRows() const;

    // Custom list.
    bool isCustomPara(const DictIndex& key) const { return customList.contains(key); }
    void addCustomPara(const DictIndex& key);
    void removeCustomPara(const DictIndex& key);
    // Replaces the list with the one the file holds and saves it to customFile. A list that declares
    // more parameters than a list may hold is refused (false, logged, the reason in `error`): the list
    // stays as it was and nothing is saved.
    bool loadCustomParas(const QString& fileName, QString* error = nullptr);
    // Writes the list into the file over the keys it holds, unless it holds a typed value (a file refused
    // when read is never written over). The file is read as stored and written anew, never through a
    // QSettings over it, which would decode what it holds (and reads large files slowly).
    void saveCustomParas(const QString& fileName);
    // File dialogs for the custom page; the chosen file is only read or written as an INI file. An export
    // writes the file anew with the list alone, never reading what it held (false, logged, and the file
    // as it was when it cannot be written).
    void exportCustomParas();
    void importCustomParas();
    bool exportCustomParasTo(const QString& fileName);
    bool importCustomParasFrom(const QString& fileName, QString* error = nullptr);
    void applyDefault1() { applyDefault(ColDefault1); }
    void applyDefault2() { applyDefault(ColDefault2); }

    // Test seam: called in readAll after each row's progress step with the dialog and the row.
    using ReadStepHook = std::function<void(QProgressDialog& dialog, int row)>;
    void setReadStepHook(ReadStepHook hook) { m_readStepHook = std::move(hook); }

    // The program's own list file, <program dir>/config/custom_paras.ini.
    QString customFile;
    QList<DictIndex> customList;

public slots:
    void updateParas(int id);

signals:
    void customParaUpdate();

private:
    ParamsModel();
    void loadDictionary();
    // True when the device is connected and the current node answers node guarding.
    bool nodeReachable() const;
    void fillUnreadable();
    void applyDefault(int column);
    // Info/ParasCount and the groups Para<n> of the list.
    void writeCustomList(QSettings& settings) const;
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    ReadStepHook m_readStepHook;
};
