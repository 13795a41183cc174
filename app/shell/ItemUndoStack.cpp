/*
 * Records item edits as steps of earlier states and swaps those states with the current ones to
 * undo or redo. While a scope or gesture is open, changes gather in m_open; when the last of them
 * ends, Finish drops what did not change and pushes the rest on m_undo. Undo and Redo move a step
 * between the two stacks through Apply. Steps name items by token, and m_items and m_tokens map
 * tokens to live objects and back, so a step outlives the object it was recorded from.
 */
#include "app/shell/ItemUndoStack.h"

#include "app/shell/ItemClipboard.h"

#include "planview/DI_Base.h"
#include "win/CriticalSection.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

CItemUndoStack::CItemUndoStack(HOST host) : m_host(std::move(host)) {}

// ------------------------------------------------------------ recording

void CItemUndoStack::Open()
{
    // While Apply runs, the host's callbacks may come back here; their changes are the undo itself
    // and must not be recorded.
    if (!m_bApplying)
        ++m_nDepth;
}

void CItemUndoStack::Close()
{
    if (m_bApplying || m_nDepth == 0)
        return;
    // With a gesture still running the step stays open, and EndGesture finishes it.
    if (--m_nDepth == 0 && !m_bGesture)
        Finish();
}

void CItemUndoStack::BeginGesture()
{
    if (m_bApplying)
        return;
    // What an earlier gesture left open becomes its own step, unless a scope is open: then it
    // joins that scope's step.
    EndGesture();
    m_bGesture = true;
}

void CItemUndoStack::EndGesture()
{
    if (!m_bGesture)
        return;
    m_bGesture = false;
    if (m_nDepth == 0)
        Finish();
}

void CItemUndoStack::Touch(CDI_Base* item)
{
    if (m_bApplying || !IsOpen() || !item || !CDI_Base::HasReadableRecord(item->Type()) || !m_host.isListed(item))
        return;
    const int token = TokenOf(item);
    // Only the first touch in a step counts, since undo needs the state before the whole edit and
    // not one from its middle.
    if (FindOpen(token))
        return;
    m_open.push_back(CHANGE{token, false, Capture(item)});
}

void CItemUndoStack::Added(CDI_Base* item)
{
    if (m_bApplying || !IsOpen() || !item || !CDI_Base::HasReadableRecord(item->Type()) || !m_host.isListed(item))
        return;
    const int token = TokenOf(item);
    // An item already in the step keeps its first state; a new one gets the empty state, so undo
    // takes it off the map.
    if (!FindOpen(token))
        m_open.push_back(CHANGE{token, true, QByteArray()});
}

void CItemUndoStack::Continue(CDI_Base* item)
{
    // Works only while the open step is still empty, so it has to come before Touch or Added.
    if (m_bApplying || !IsOpen() || !m_open.empty() || m_undo.empty() || !item)
        return;
    const auto known = m_tokens.find(item);
    if (known == m_tokens.end())
        return;
    STEP& last = m_undo.back();
    if (std::none_of(last.begin(), last.end(), [&](const CHANGE& c) { return c.token == known->second; }))
        return;
    // m_nBytes leaves out the open step, so the bytes go now and Finish adds them again. The
    // earlier states stay in the step, and one undo then covers the whole drawing.
    m_nBytes -= SizeOf(last);
    m_open = std::move(last);
    m_undo.pop_back();
}

void CItemUndoStack::Forget(const CDI_Base* item)
{
    const auto known = m_tokens.find(item);
    if (known == m_tokens.end())
        return;
    // The object must still exist here, as its row id is read. The token stays, and the id lets
    // TokenOf and Resolve find the item again.
    ITEM& entry = m_items[known->second];
    entry.item = nullptr;
    entry.id = item->m_nID;
    m_tokens.erase(known);
}

void CItemUndoStack::Clear()
{
    m_undo.clear();
    m_redo.clear();
    m_open.clear();
    m_nBytes = 0;
    Purge();
}

void CItemUndoStack::Finish()
{
    if (m_open.empty())
        return;
    STEP step;
    step.swap(m_open);
    // Items that are as they were drop out; an edit that changed nothing is
    // no step and leaves the redo alone.
    std::erase_if(step, [&](const CHANGE& change) {
        // An item added and removed within the same step has an empty state and no live object, so
        // it compares equal and drops out.
        CDI_Base* live = Resolve(change.token);
        return (live ? Capture(live) : QByteArray()) == change.state;
    });
    if (step.empty()) {
        Purge();
        return;
    }
    // A new edit makes the redo steps meaningless. The total included their bytes, so it is
    // counted afresh from the undo steps.
    m_redo.clear();
    m_nBytes = 0;
    for (const STEP& kept : m_undo)
        m_nBytes += SizeOf(kept);
    m_nBytes += SizeOf(step);
    m_undo.push_back(std::move(step));
    Trim(false);
    Purge();
}

// ------------------------------------------------------------ undo and redo

bool CItemUndoStack::CanUndo() const
{
    // Changes of an open gesture count too, because Undo ends the gesture first and then takes
    // that step.
    return !m_undo.empty() || !m_open.empty();
}

bool CItemUndoStack::CanRedo() const
{
    return !m_redo.empty();
}

bool CItemUndoStack::Undo()
{
    if (m_bApplying || m_nDepth > 0)
        return false;
    EndGesture();
    if (m_undo.empty())
        return false;
    STEP step = std::move(m_undo.back());
    m_undo.pop_back();
    Apply(step, true);
    m_redo.push_back(std::move(step));
    Trim(true);
    Purge();
    return true;
}

bool CItemUndoStack::Redo()
{
    if (m_bApplying || m_nDepth > 0)
        return false;
    // If the open gesture changed something, ending it clears the redo steps and there is nothing
    // left to redo.
    EndGesture();
    if (m_redo.empty())
        return false;
    STEP step = std::move(m_redo.back());
    m_redo.pop_back();
    Apply(step, false);
    m_undo.push_back(std::move(step));
    Trim(false);
    Purge();
    return true;
}

// Swaps each change's state with the item's current one, so the same step serves the opposite
// direction next time.
void CItemUndoStack::Apply(STEP& step, bool backwards)
{
    m_bApplying = true;
    // The caller took the step off its stack without touching the total; the size is added back
    // once the states are swapped, as it may differ.
    m_nBytes -= SizeOf(step);
    auto apply = [&](CHANGE& change) {
        CDI_Base* live = Resolve(change.token);
        // Taken before the host replaces or removes the item.
        QByteArray now = live ? Capture(live) : QByteArray();
        ITEM& entry = m_items[change.token];
        if (change.state.isEmpty()) {
            // An item the step made has no row to keep either: the item
            // database would give it back.
            const int id = live ? live->m_nID : entry.id;
            if (live) {
                Forget(live);
                m_host.remove(live);
            }
            if (change.born) {
                if (id != 0)
                    m_host.dropRow(id);
                entry.id = 0;
            }
        } else {
            std::vector<std::unique_ptr<CDI_Base>> decoded;
            if (ItemClipboard::Decode(change.state, decoded) && decoded.size() == 1) {
                CDI_Base* fresh = decoded.front().release(); // the map's from here
                // An item given back after it went has lost its row with it:
                // it is stored as a new one.
                fresh->m_nID = live ? live->m_nID : 0;
                fresh->m_bModified = 1; // for the item database to store again
                if (live)
                    Forget(live);
                m_host.put(live, fresh);
                Bind(change.token, fresh);
            }
        }
        change.state = std::move(now);
    };
    // Undo goes from the last change to the first, redo in the order they were recorded.
    if (backwards)
        std::for_each(step.rbegin(), step.rend(), apply);
    else
        std::for_each(step.begin(), step.end(), apply);
    m_nBytes += SizeOf(step);
    m_bApplying = false;
}

// ------------------------------------------------------------ items and bounds

int CItemUndoStack::TokenOf(CDI_Base* item)
{
    if (const auto known = m_tokens.find(item); known != m_tokens.end())
        return known->second;
    // A row the stack knows from an item that went: the same item again.
    if (item->m_nID != 0)
        for (const auto& [token, entry] : m_items)
            if (!entry.item && entry.id == item->m_nID) {
                Bind(token, item);
                return token;
            }
    // Tokens are not used twice, so a step cannot come to mean another item.
    const int token = m_nNextToken++;
    Bind(token, item);
    return token;
}

void CItemUndoStack::Bind(int token, CDI_Base* item)
{
    ITEM& entry = m_items[token];
    // Drops the old object's entry first, so that the token has one address at most.
    Unbind(token, entry);
    entry.item = item;
    entry.id = item->m_nID;
    m_tokens[item] = token;
}

void CItemUndoStack::Unbind(int token, ITEM& entry)
{
    // The address may be another item's by now: only the stack's own entry goes.
    if (const auto known = m_tokens.find(entry.item); known != m_tokens.end() && known->second == token)
        m_tokens.erase(known);
    entry.item = nullptr;
}

CDI_Base* CItemUndoStack::Resolve(int token)
{
    const auto found = m_items.find(token);
    if (found == m_items.end())
        return nullptr;
    ITEM& entry = found->second;
    if (entry.item) {
        if (m_host.isListed(entry.item))
            return entry.item;
        // The object left the list without a Forget; its row id may still lead to the item read
        // again.
        Unbind(token, entry);
    }
    if (entry.id == 0)
        return nullptr;
    CDI_Base* stored = m_host.findStored(entry.id);
    // An object that already has a token keeps it; binding it here would leave two tokens claiming
    // one address.
    if (stored && !m_tokens.count(stored))
        Bind(token, stored);
    return stored;
}

QByteArray CItemUndoStack::Capture(CDI_Base* item)
{
    // The workers may be moving a running item's marker meanwhile.
    CSingleLock lock(m_host.lock, m_host.lock != nullptr);
    return ItemClipboard::Encode({item});
}

// The pointer holds only until m_open grows or is moved.
CItemUndoStack::CHANGE* CItemUndoStack::FindOpen(int token)
{
    for (CHANGE& change : m_open)
        if (change.token == token)
            return &change;
    return nullptr;
}

size_t CItemUndoStack::SizeOf(const STEP& step)
{
    size_t bytes = 0;
    for (const CHANGE& change : step)
        bytes += size_t(change.state.size());
    return bytes;
}

void CItemUndoStack::Trim(bool keepRedo)
{
    auto over = [&] { return m_undo.size() + m_redo.size() > MAX_STEPS || m_nBytes > MAX_BYTES; };
    // The oldest edits first, then the redo farthest away; the step just
    // made, undone or redone stays.
    while (over()) {
        std::vector<STEP>* from = nullptr;
        // keepRedo says which stack holds the step to be spared at its back. After a new edit
        // makes 101 steps, the front of m_undo goes; a single step of 40 MiB stays although it is
        // over the limit.
        if (m_undo.size() > (keepRedo ? 0u : 1u))
            from = &m_undo;
        else if (m_redo.size() > (keepRedo ? 1u : 0u))
            from = &m_redo;
        else
            break;
        m_nBytes -= SizeOf(from->front());
        from->erase(from->begin());
    }
}

// Forgets the items that no step mentions any more; if one is edited later, it gets a new token.
void CItemUndoStack::Purge()
{
    std::set<int> used;
    for (const std::vector<STEP>* steps : {&m_undo, &m_redo})
        for (const STEP& step : *steps)
            for (const CHANGE& change : step)
                used.insert(change.token);
    for (const CHANGE& change : m_open)
        used.insert(change.token);
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (used.count(it->first)) {
            ++it;
            continue;
        }
        // Removes the address as well, or m_tokens would keep a token that m_items no longer has.
        Unbind(it->first, it->second);
        it = m_items.erase(it);
    }
}
