#pragma once
// CItemUndoStack: the undo and redo of the 2D map's item edits, one stack a
// map. A step is one edit of one or more items, kept as the states the items
// had before it: an item's record and zoom range in the clipboard's form, or
// "not on the map". Undoing a step puts those states back and keeps the ones
// it replaced, for the redo; redoing does the same the other way.
//
// An edit is recorded between Open and Close (nested pairs make one step) or
// over a mouse gesture (BeginGesture to EndGesture): Touch before an item
// changes, Added once a new item is on the map. Items are known by a number
// of the stack's own, so that an item deleted and given back, or dropped from
// the list and read again from the item database, is still the same item.
//
// The steps are bounded: at most MAX_STEPS, and the oldest go while all of
// them hold more than MAX_BYTES (the step just made always stays).

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <vector>

class CCriticalSection;
class CDI_Base;

class CItemUndoStack {
public:
    static constexpr size_t MAX_STEPS = 100;
    static constexpr size_t MAX_BYTES = size_t(32) << 20;

    // What the map does for the stack; every call comes from the window's thread.
    struct HOST {
        CCriticalSection* lock = nullptr; // the item lock, held while an item is read
        // Whether the item is in the map's list (only those are recorded).
        std::function<bool(const CDI_Base*)> isListed;
        // The listed item of that row of the item database, or null.
        std::function<CDI_Base*(int id)> findStored;
        // fresh, which the map then owns, in live's place (live null: added).
        std::function<void(CDI_Base* live, CDI_Base* fresh)> put;
        // The item leaves the map.
        std::function<void(CDI_Base* live)> remove;
        // The row of an item that is undone from its making goes too.
        std::function<void(int id)> dropRow;
    };

    explicit CItemUndoStack(HOST host);
    CItemUndoStack(const CItemUndoStack&) = delete;
    CItemUndoStack& operator=(const CItemUndoStack&) = delete;

    void Open();
    void Close();
    // A gesture left open (its release went elsewhere) ends with the next one.
    void BeginGesture();
    void EndGesture();
    void Touch(CDI_Base* item);
    void Added(CDI_Base* item);
    // The item goes on being drawn: the open step takes back the last step
    // when that one made or changed it.
    void Continue(CDI_Base* item);
    // The item is about to be deleted.
    void Forget(const CDI_Base* item);
    // Every step goes (the map was cleared).
    void Clear();

    bool CanUndo() const;
    bool CanRedo() const;
    // False when there was nothing to undo or redo.
    bool Undo();
    bool Redo();

    size_t UndoCount() const { return m_undo.size(); }
    size_t RedoCount() const { return m_redo.size(); }
    // The bytes the steps hold.
    size_t Bytes() const { return m_nBytes; }

    // Open to Close over a scope; a null stack records nothing.
    class Scope {
    public:
        explicit Scope(CItemUndoStack* stack) : m_stack(stack)
        {
            if (m_stack)
                m_stack->Open();
        }
        ~Scope()
        {
            if (m_stack)
                m_stack->Close();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        void Touch(CDI_Base* item)
        {
            if (m_stack)
                m_stack->Touch(item);
        }
        void Added(CDI_Base* item)
        {
            if (m_stack)
                m_stack->Added(item);
        }

    private:
        CItemUndoStack* m_stack;
    };

private:
    // One item of a step: the state it is put back to (empty: not on the
    // map), and whether the step made it.
    struct CHANGE {
        int token = 0;
        bool born = false;
        QByteArray state;
    };
    using STEP = std::vector<CHANGE>;
    // An item as the stack knows it: the listed object while there is one,
    // and its row in the item database.
    struct ITEM {
        CDI_Base* item = nullptr;
        int id = 0;
    };

    int TokenOf(CDI_Base* item);
    void Bind(int token, CDI_Base* item);
    void Unbind(int token, ITEM& entry);
    CDI_Base* Resolve(int token);
    QByteArray Capture(CDI_Base* item);
    bool IsOpen() const { return m_nDepth > 0 || m_bGesture; }
    CHANGE* FindOpen(int token);
    void Finish();
    // Puts the step's states back, keeping those they replace.
    void Apply(STEP& step, bool backwards);
    void Trim(bool keepRedo);
    void Purge();
    static size_t SizeOf(const STEP& step);

    HOST m_host;
    std::vector<STEP> m_undo; // the last edit at the back
    std::vector<STEP> m_redo; // the next to redo at the back
    STEP m_open;
    int m_nDepth = 0;
    bool m_bGesture = false;
    bool m_bApplying = false;
    size_t m_nBytes = 0;
    int m_nNextToken = 1;
    std::unordered_map<int, ITEM> m_items;
    std::unordered_map<const CDI_Base*, int> m_tokens;
};
