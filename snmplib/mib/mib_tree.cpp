// The MIB node tree: its records, the linking of a module's parse nodes
// by their parents' labels, orphans and their adoption, and unloading.
//
// Every list the tree keeps is indexed so that linking stays linear in the
// number of definitions however wide or repetitive a module is: each
// node's siblings with the same sub-identifier are chained, and labels are
// hashed whole.
#include <cinttypes>
#include <cstring>
#include <deque>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/mib_parse.h>
#include <varlune/tools.h>

#include "mib/mib_parse_internal.h"

extern "C" {
// Head of the list of root nodes. The list functions below use it when the owner they are given is
// null, and a non-null value tells init_tree_roots that the roots are already there.
struct mib_tree_node *tree_head = nullptr;
}

namespace varlune::mib {

namespace {

constexpr std::string_view kAnonymous = "anonymous#";
// No OID of the system is longer, so no node lies deeper; the bound also
// keeps the recursion of linking and unloading shallow.
constexpr int kMaxDepth = VARLUNE_MAX_OID_LEN;
// A name that aliases its parent's OID does not go deeper, so chains of
// aliases are bounded on their own: a node counts the aliases on its way
// from the root.
constexpr int kMaxAliasHops = VARLUNE_MAX_OID_LEN;
// Depth and alias hops bound the recursion of linking; this is the last
// guard of the stack.
constexpr int kMaxNesting = 4 * VARLUNE_MAX_OID_LEN;
// Stands for a missing parent label in the pending hash; no label holds a
// line feed.
constexpr const char *kNoParentKey = "\n";

// Neighbouring siblings with the same sub-identifier form a run; linking
// hangs children under the last node of a run. Runs join when a node
// between two of them goes and never split, so they are kept as sets that
// merge, each knowing its last node.
struct sibling_run {
    // Null in the run that stands for the whole set. A run that was merged into another points
    // towards it, so read last only after find_run.
    sibling_run *parent = nullptr;
    mib_tree_node *last = nullptr;
};

// The library's part of a tree node, behind the record callers see.
struct tree_rec {
    // Must stay the first member: rec() casts a node's address to its tree_rec, which holds only
    // because a standard-layout object shares its address with its first member.
    mib_tree_node node{};
    mib_tree_node *prev_peer = nullptr;
    // Tail of the child list, so appending a child needs no walk over its siblings.
    mib_tree_node *last_child = nullptr;
    mib_tree_node *prev_same = nullptr; // siblings with the same sub-identifier,
    mib_tree_node *next_same = nullptr; // in list order
    mib_tree_node *hash_prev = nullptr;
    sibling_run *run = nullptr;
    int depth = 1;      // sub-identifiers of its OID
    int alias_hops = 0; // aliases on the way from the root
    // Set while the node is in the label hash. hash_remove looks at this flag and not at the
    // chain, so a node that was never inserted leaves the hash untouched.
    bool hashed = false;
};
static_assert(std::is_standard_layout_v<tree_rec>);

// Valid only for nodes made by new_node, since the cast assumes a whole tree_rec around the node.
tree_rec *rec(mib_tree_node *n) {
    return reinterpret_cast<tree_rec *>(n);
}

struct group_key {
    // The parent of the siblings, or null for the roots. It is compared by address, so a group
    // must be gone before its owner's memory can be used again.
    const mib_tree_node *owner;
    uint32_t subid;
    bool operator==(const group_key &) const = default;
};
struct group_key_hash {
    size_t operator()(const group_key &k) const {
        return std::hash<const void *>()(k.owner) ^
               size_t(uint64_t(k.subid) * 0x9E3779B97F4A7C15ull);
    }
};
// All siblings under one owner with one sub-identifier, in list order, whether or not they are
// neighbours. With sub-identifiers 1, 1, 2, 1 the group of 1 has three nodes, while its first run
// has two.
struct group {
    mib_tree_node *first = nullptr;
    mib_tree_node *last = nullptr;
};

// is_transparent, together with std::equal_to<>, lets the maps be searched with a string_view
// without building a std::string for each lookup.
struct text_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// Parse nodes waiting for their parent, by the parent's label in the
// order they were read.
class pending_hash {
  public:
    // The hash owns np from here on. A label enters order_ when its bucket is created, so a label
    // whose bucket was taken and filled again stands there twice; drain copes with that.
    void add(parse_node *np) {
        const std::string key = np->parent ? np->parent : kNoParentKey;
        auto [it, fresh] = by_parent_.try_emplace(key);
        if (fresh)
            order_.push_back(key);
        it->second.push_back(np);
        ++count_;
    }
    // Hands the whole bucket, and the ownership of its nodes, to the caller. The key stays in
    // order_, which is why users of order() check has() first.
    std::vector<parse_node *> take(const char *label) {
        std::vector<parse_node *> out;
        if (!label)
            return out;
        auto it = by_parent_.find(std::string_view(label));
        if (it == by_parent_.end())
            return out;
        out = std::move(it->second);
        by_parent_.erase(it);
        count_ -= out.size();
        return out;
    }
    bool has(const std::string &label) const { return by_parent_.count(label) != 0; }
    size_t size() const { return count_; }
    const std::vector<std::string> &order() const { return order_; }
    // Empties the hash in the order in which the parent labels first appeared. Nodes read under a,
    // b, a come out as both of a's and then b's. A repeated key finds its bucket already erased
    // and is skipped.
    std::vector<parse_node *> drain() {
        std::vector<parse_node *> out;
        for (const std::string &key : order_) {
            auto it = by_parent_.find(key);
            if (it == by_parent_.end())
                continue;
            out.insert(out.end(), it->second.begin(), it->second.end());
            by_parent_.erase(it);
        }
        order_.clear();
        count_ = 0;
        return out;
    }
    // Nodes that were neither taken nor drained still belong to the hash, for instance when an
    // exception cuts linking short.
    ~pending_hash() {
        for (auto &[key, nodes] : by_parent_)
            for (parse_node *np : nodes)
                free_node(np);
    }

  private:
    std::unordered_map<std::string, std::vector<parse_node *>, text_hash, std::equal_to<>>
        by_parent_;
    std::vector<std::string> order_;
    size_t count_ = 0;
};

struct tree_state {
    // Tail of the root list, the counterpart of last_child for a null owner. It has to change
    // together with tree_head.
    mib_tree_node *roots_tail = nullptr;
    // A deque because nodes and runs keep pointers to its elements, and appending to a deque does
    // not move the existing ones. Single runs are not erased; free_tree_and_orphans drops them
    // together.
    std::deque<sibling_run> runs;
    // Maps a label to the node inserted last under it. Older nodes of the same label follow
    // through next_in_hash.
    std::unordered_map<std::string, mib_tree_node *, text_hash, std::equal_to<>> labels;
    std::unordered_map<group_key, group, group_key_hash> groups;
    // Owned parse nodes that found no parent, kept until adopt_orphans tries them again or
    // free_tree_and_orphans frees them.
    std::vector<parse_node *> orphans;
    pending_hash *pending = nullptr; // what the current link or adoption hangs in
    int nesting = 0;
};

tree_state &ts() {
    static tree_state t;
    return t;
}

// Matches the prefix alone, so a label such as anonymous#12 counts whatever follows the mark. A
// null label is not anonymous.
bool is_anonymous(const char *label) {
    return label && std::string_view(label).substr(0, kAnonymous.size()) == kAnonymous;
}

// Two null labels do not count as equal, so nodes without a label are not joined as the same
// object.
bool same_label(const char *a, const char *b) {
    return a && b && std::strcmp(a, b) == 0;
}

// A sub-identifier as the messages print it: the marker of a value that
// names no number reads -1.
std::string subid_text(uint32_t subid) {
    return subid == kNoSubid ? std::string("-1") : std::to_string(subid);
}

std::string module_name_text(int modid) {
    char buf[kMaxToken + 16];
    return module_name(modid, buf);
}

// --- sibling lists -------------------------------------------------------

mib_tree_node *&list_head(mib_tree_node *owner) {
    // Returned by reference so that callers can replace the head as well as read it, with no
    // special case for the roots.
    return owner ? owner->child_list : tree_head;
}
mib_tree_node *&list_tail(mib_tree_node *owner) {
    return owner ? rec(owner)->last_child : ts().roots_tail;
}

sibling_run *find_run(sibling_run *r) {
    while (r && r->parent) {
        // Shortens the path while walking it: each step points a run at its grandparent, so later
        // searches through the same runs get quicker.
        if (r->parent->parent)
            r->parent = r->parent->parent;
        r = r->parent;
    }
    return r;
}

// Gives n a run of its own, for a node whose neighbour in the list has another sub-identifier.
void start_run(mib_tree_node *n) {
    sibling_run &r = ts().runs.emplace_back();
    r.last = n;
    rec(n)->run = &r;
}

// The last of n and the peers right after it that share its sub-identifier.
mib_tree_node *last_of_run(mib_tree_node *n) {
    // Falls back to n itself when the node has no run, which is the state list_remove leaves it
    // in. With sub-identifiers 1, 1, 2, 1 the first node yields the second, not the fourth.
    sibling_run *r = find_run(rec(n)->run);
    return r && r->last ? r->last : n;
}

mib_tree_node *first_with(mib_tree_node *owner, uint32_t subid) {
    auto &groups = ts().groups;
    auto it = groups.find(group_key{owner, subid});
    return it == groups.end() ? nullptr : it->second.first;
}

// The group must keep list order, so this is right only when n stands before every sibling of its
// sub-identifier. The callers put it at the head of the list or just before the group's first
// node.
void group_link_front(mib_tree_node *owner, mib_tree_node *n) {
    group &g = ts().groups[group_key{owner, n->subid}];
    rec(n)->prev_same = nullptr;
    rec(n)->next_same = g.first;
    if (g.first)
        rec(g.first)->prev_same = n;
    else
        g.last = n;
    g.first = n;
}

// Counterpart for a node appended to the list, which therefore comes after every sibling of its
// sub-identifier.
void group_link_back(mib_tree_node *owner, mib_tree_node *n) {
    group &g = ts().groups[group_key{owner, n->subid}];
    rec(n)->next_same = nullptr;
    rec(n)->prev_same = g.last;
    if (g.last)
        rec(g.last)->next_same = n;
    else
        g.first = n;
    g.last = n;
}

// Finds the group by n->subid, so a node's sub-identifier must not change while it is in a list.
void group_unlink(mib_tree_node *owner, mib_tree_node *n) {
    auto &groups = ts().groups;
    auto it = groups.find(group_key{owner, n->subid});
    if (it == groups.end())
        return;
    mib_tree_node *p = rec(n)->prev_same, *q = rec(n)->next_same;
    if (p)
        rec(p)->next_same = q;
    else
        it->second.first = q;
    if (q)
        rec(q)->prev_same = p;
    else
        it->second.last = p;
    rec(n)->prev_same = rec(n)->next_same = nullptr;
    // An empty group is erased, so no key keeps the address of an owner that is freed later.
    if (!it->second.first)
        groups.erase(it);
}

void list_push_front(mib_tree_node *owner, mib_tree_node *n) {
    mib_tree_node *&head = list_head(owner);
    mib_tree_node *q = head;
    n->next_peer = q;
    rec(n)->prev_peer = nullptr;
    // In an empty list the new node is the tail as well as the head.
    if (q)
        rec(q)->prev_peer = n;
    else
        list_tail(owner) = n;
    head = n;
    group_link_front(owner, n);
    // The run's last node stays as it is, because n goes in front of it.
    if (q && q->subid == n->subid)
        rec(n)->run = find_run(rec(q)->run);
    else
        start_run(n);
}

void list_push_back(mib_tree_node *owner, mib_tree_node *n) {
    mib_tree_node *&tail = list_tail(owner);
    mib_tree_node *p = tail;
    n->next_peer = nullptr;
    rec(n)->prev_peer = p;
    if (p)
        p->next_peer = n;
    else
        list_head(owner) = n;
    tail = n;
    group_link_back(owner, n);
    // Only the direct neighbour counts here. An equal sub-identifier further up the list belongs
    // to the same group but to another run.
    if (p && p->subid == n->subid) {
        sibling_run *r = find_run(rec(p)->run);
        rec(n)->run = r;
        // n now ends the run, so last_of_run has to answer with it for every node of the run.
        r->last = n;
    } else {
        start_run(n);
    }
}

// Puts n, of c's sub-identifier, just before c, which is the first of that
// sub-identifier (as every caller finds it): n becomes the first of it and
// joins c's run.
void list_insert_before(mib_tree_node *owner, mib_tree_node *c, mib_tree_node *n) {
    mib_tree_node *p = rec(c)->prev_peer;
    n->next_peer = c;
    rec(n)->prev_peer = p;
    rec(c)->prev_peer = n;
    if (p)
        p->next_peer = n;
    else
        list_head(owner) = n;
    group_link_front(owner, n);
    // The run's last node is unchanged, since n enters ahead of c.
    rec(n)->run = find_run(rec(c)->run);
}

// Takes n out of its sibling list, run and group. Its children, its parent pointer and its place
// in the label hash stay, and the caller deals with those.
void list_remove(mib_tree_node *owner, mib_tree_node *n) {
    mib_tree_node *p = rec(n)->prev_peer, *q = n->next_peer;
    // When n ends its run, the peer before it takes over if it has the same sub-identifier.
    // Otherwise n was the run's single node and the run is left without a last node.
    if (sibling_run *r = find_run(rec(n)->run); r && r->last == n)
        r->last = p && p->subid == n->subid ? p : nullptr;
    if (p)
        p->next_peer = q;
    else
        list_head(owner) = q;
    if (q)
        rec(q)->prev_peer = p;
    else
        list_tail(owner) = p;
    // Two runs that n kept apart become one.
    if (p && q && p->subid == q->subid && p->subid != n->subid) {
        sibling_run *rp = find_run(rec(p)->run), *rq = find_run(rec(q)->run);
        if (rp && rq && rp != rq) {
            rq->parent = rp;
            rp->last = rq->last;
        }
    }
    n->next_peer = nullptr;
    rec(n)->prev_peer = nullptr;
    rec(n)->run = nullptr;
    // Comes after the neighbours are rejoined, but still needs the owner and sub-identifier under
    // which n was linked.
    group_unlink(owner, n);
}

// --- the label hash ------------------------------------------------------

void hash_insert(mib_tree_node *n) {
    if (!n->label)
        return;
    auto &labels = ts().labels;
    auto it = labels.find(std::string_view(n->label));
    rec(n)->hash_prev = nullptr;
    if (it != labels.end()) {
        n->next_in_hash = it->second;
        rec(it->second)->hash_prev = n;
        it->second = n;
    } else {
        n->next_in_hash = nullptr;
        // The map copies the label into its own key, so the node's string may later be replaced by
        // an equal one.
        labels.emplace(n->label, n);
    }
    rec(n)->hashed = true;
}

void hash_remove(mib_tree_node *n) {
    if (!rec(n)->hashed) {
        if (n->label)
            snmp_log(LOG_EMERG, "Can't find %s in tbuckets\n", n->label);
        return;
    }
    // No predecessor means n heads the chain, so the map entry itself must change. That lookup
    // reads n->label, and for this reason a node leaves the hash before its label is freed or
    // replaced.
    mib_tree_node *p = rec(n)->hash_prev, *q = n->next_in_hash;
    if (p) {
        p->next_in_hash = q;
    } else {
        auto &labels = ts().labels;
        auto it = labels.find(std::string_view(n->label));
        if (it != labels.end()) {
            if (q)
                it->second = q;
            else
                labels.erase(it);
        }
    }
    if (q)
        rec(q)->hash_prev = p;
    n->next_in_hash = nullptr;
    rec(n)->hash_prev = nullptr;
    rec(n)->hashed = false;
}

// --- node records --------------------------------------------------------

void free_definition(mib_tree_node *n) {
    free_enums(n->enums);
    free_ranges(n->ranges);
    free_indexes(n->indexes);
    free_varbinds(n->varbinds);
    varlune_free(n->hint);
    varlune_free(n->units);
    varlune_free(n->description);
    varlune_free(n->reference);
    varlune_free(n->augments);
    varlune_free(n->default_value);
    n->enums = nullptr;
    n->ranges = nullptr;
    n->indexes = nullptr;
    n->varbinds = nullptr;
    n->hint = n->units = n->description = n->reference = n->augments = n->default_value = nullptr;
}

// module_list points either at the node's own module_id or at an allocated array, and only the
// array may be freed. module_count is left for the caller to set.
void free_module_list(mib_tree_node *n) {
    if (n->module_list && n->module_list != &n->module_id)
        varlune_free(n->module_list);
    n->module_list = &n->module_id;
}

// Frees one node that is no longer in any list.
void free_node_record(mib_tree_node *n) {
    // Has to come first, because it reads the label that is freed below.
    hash_remove(n);
    free_definition(n);
    varlune_free(n->label);
    free_module_list(n);
    delete rec(n);
}

// The node starts in no list, outside the hash, with one module whose number is held in place by
// module_id. The caller sets that number. Returns null when memory runs out.
mib_tree_node *new_node() {
    auto *r = new (std::nothrow) tree_rec;
    if (!r)
        return nullptr;
    mib_tree_node *n = &r->node;
    n->module_list = &n->module_id;
    n->module_count = 1;
    n->tc_index = -1;
    return n;
}

// Moves a parse node's definition into a tree node.
void take_definition(mib_tree_node *n, parse_node *np) {
    // The old contents go first, since the pointers below overwrite them.
    free_definition(n);
    varlune_free(n->label);
    n->label = np->label;
    n->enums = np->enums;
    n->ranges = np->ranges;
    n->indexes = np->indexes;
    n->augments = np->augments;
    n->varbinds = np->varbinds;
    n->hint = np->hint;
    n->units = np->units;
    n->description = np->description;
    n->reference = np->reference;
    n->default_value = np->default_value;
    // The strings and lists now belong to the tree node. Clearing them here keeps free_node from
    // releasing them a second time when the parse node goes.
    np->label = nullptr;
    np->enums = nullptr;
    np->ranges = nullptr;
    np->indexes = nullptr;
    np->augments = nullptr;
    np->varbinds = nullptr;
    np->hint = np->units = np->description = np->reference = np->default_value = nullptr;
    // For a node that is already linked this must be the value it had, as its group is keyed by
    // it. do_subtree sees to that by finding the node through np's own sub-identifier.
    n->subid = np->subid;
    n->tc_index = np->tc_index;
    n->type = tree_type_of_token(np->type);
    n->access = np->access;
    n->status = np->status;
    // Needs the type set above, as the hook is chosen from it.
    set_print_hook(n);
}

// Records that another module defines the same object. The array is rebuilt one longer each time:
// a node of module 4 that module 7 repeats goes from its in-place 4 to an array of 4, 7. If the
// allocation fails the list stays as it was.
void add_module_to_node(mib_tree_node *n, int modid) {
    auto *list =
        static_cast<int32_t *>(varlune_malloc(sizeof(int32_t) * size_t(n->module_count + 1)));
    if (!list)
        return;
    for (int32_t i = 0; i < n->module_count; ++i)
        list[i] = n->module_list[i];
    list[n->module_count] = modid;
    // Only after the copy, because this frees the array just read or points module_list back at
    // module_id.
    free_module_list(n);
    n->module_list = list;
    ++n->module_count;
}

// Moves every child of from to the end of to's children.
void move_children(mib_tree_node *from, mib_tree_node *to) {
    // Taking the first child each time and appending it keeps the children's order. Each one must
    // leave its old list before it enters the new one, as both use the same link fields.
    while (mib_tree_node *a = from->child_list) {
        list_remove(from, a);
        a->parent = to;
        list_push_back(to, a);
    }
}

// Takes the pending parse node back when it cannot be linked here.
void put_back(parse_node *np) {
    // do_subtree has already taken the bucket of this parent, so the node starts a new one and is
    // not seen again by the loop that is running.
    ts().pending->add(np);
}

void warn_both(const char *parent, uint32_t subid, const char *one, const char *other) {
    if (warning_level() != 0)
        snmp_log(LOG_WARNING, "Warning: %s.%s is both %s and %s (%s)\n", parent ? parent : "",
                 subid_text(subid).c_str(), one ? one : "", other ? other : "",
                 state().file.c_str());
}

// Hangs the children of source under dest, joining nodes that are the
// same object.
void merge_anon_children(mib_tree_node *source, mib_tree_node *dest) {
    // Each pass removes one child from source, so the loop ends with source empty and ready to be
    // freed.
    while (mib_tree_node *a = source->child_list) {
        list_remove(source, a);
        bool placed = false;
        // The branches that change the list or free a node leave the loop at once, so next_same is
        // read only from a node still in the group.
        for (mib_tree_node *b = first_with(dest, a->subid); b; b = rec(b)->next_same) {
            // a has no name of its own: its children join b's, level by level, and a goes.
            if (is_anonymous(a->label)) {
                merge_anon_children(a, b);
                free_node_record(a);
                placed = true;
                break;
            }
            // The reverse case: a carries the real name, so it takes over b's children and then
            // b's place under dest.
            if (is_anonymous(b->label)) {
                merge_anon_children(b, a);
                list_remove(dest, b);
                free_node_record(b);
                a->parent = dest;
                list_push_front(dest, a);
                placed = true;
                break;
            }
            // Both name the same object, so b stays and receives the children.
            if (same_label(a->label, b->label)) {
                move_children(a, b);
                free_node_record(a);
                placed = true;
                break;
            }
            warn_both(dest->label, a->subid, b->label, a->label);
        }
        // No sibling shares the sub-identifier, or they all have other names. Both names are then
        // kept side by side.
        if (!placed) {
            a->parent = dest;
            list_push_front(dest, a);
        }
    }
}

class nesting_guard {
  public:
    // Counts one level of do_subtree. The destructor takes it back on each way out, exceptions
    // included.
    nesting_guard() { ++ts().nesting; }
    ~nesting_guard() { --ts().nesting; }
    nesting_guard(const nesting_guard &) = delete;
    nesting_guard &operator=(const nesting_guard &) = delete;
};

// Links the pending parse nodes whose parent is root's label.
void do_subtree(mib_tree_node *root) {
    tree_state &t = ts();
    // Without a current pending hash there is nothing to link. At the nesting limit the children
    // stay pending and end up as orphans.
    if (!t.pending || !root->label || t.nesting >= kMaxNesting)
        return;
    nesting_guard guard;
    // The bucket leaves the hash before any recursion, so a definition that names itself as
    // parent, or a ring of labels, cannot be linked over and over.
    std::vector<parse_node *> children = t.pending->take(root->label);
    if (children.empty())
        return;
    mib_tree_node *x = last_of_run(root);
    // A reference, so that a node put back can be cleared in the vector and is not freed by the
    // loop at the end.
    for (parse_node *&np : children) {
        mib_tree_node *parent;
        mib_tree_node *c;
        const bool alias = np->subid == kNoSubid;
        // The two limits count different things. Under a parent at depth 3, a numbered child gets
        // depth 4 and the same alias hops; an alias keeps depth 3 and gets one hop more.
        if (alias ? rec(x)->alias_hops >= kMaxAliasHops : rec(x)->depth >= kMaxDepth) {
            np->too_deep = true;
            put_back(np);
            np = nullptr;
            continue;
        }
        if (alias) {
            // name ::= { parent }: a second name for the parent's OID.
            np->subid = x->subid;
            parent = x->parent;
            c = x;
        } else {
            parent = x;
            c = first_with(x, np->subid);
        }
        // The object is already there: the module is added to it, and the definition it has stays
        // unless replacing is switched on. Children that name this label still have to be linked
        // below it.
        if (c && same_label(c->label, np->label)) {
            add_module_to_node(c, np->modid);
            if (varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIB_REPLACE) == 1)
                take_definition(c, np); // the label hash keys a copy of the label
            do_subtree(c);
            continue;
        }
        // Worked out before the merge, since labels move between the two nodes afterwards.
        const bool anonymous = c && (is_anonymous(c->label) || is_anonymous(np->label));
        if (c && !anonymous)
            warn_both(root->label, np->subid, c->label, np->label);

        mib_tree_node *tp = new_node();
        if (!tp)
            continue;
        tp->parent = parent;
        tp->module_id = np->modid;
        rec(tp)->depth = alias ? rec(x)->depth : rec(x)->depth + 1;
        rec(tp)->alias_hops = rec(x)->alias_hops + (alias ? 1 : 0);
        take_definition(tp, np);
        // An alias goes to the head of its parent's list. A second name for a number goes just
        // before the first, so that first_with now finds the new one. A new number goes to the
        // end.
        if (alias)
            list_push_front(parent, tp);
        else if (c)
            list_insert_before(parent, c, tp);
        else
            list_push_back(parent, tp);
        hash_insert(tp);
        // The new node's own children are linked first, so that a merge with an anonymous sibling
        // sees them too.
        do_subtree(tp);

        if (!anonymous)
            continue;
        // The newcomer is the unnamed one, so c keeps its place and name and takes over the
        // children.
        if (is_anonymous(tp->label)) {
            merge_anon_children(tp, c);
            list_remove(parent, tp);
            free_node_record(tp);
            continue;
        }
        // c was only a stand-in made by a longer OID value: it becomes the
        // named definition, keeping its place and its children.
        merge_anon_children(c, tp);
        // The hash still needs c's old label, so c leaves it before the label is freed and comes
        // back under the new name further down.
        hash_remove(c);
        free_definition(c);
        varlune_free(c->label);
        free_module_list(c);
        // From here until tp is cleared, both nodes point to the same strings and lists.
        c->label = tp->label;
        c->module_id = tp->module_id;
        c->module_count = 1;
        c->module_list = &c->module_id;
        c->tc_index = tp->tc_index;
        c->type = tp->type;
        c->access = tp->access;
        c->status = tp->status;
        c->enums = tp->enums;
        c->indexes = tp->indexes;
        c->augments = tp->augments;
        c->varbinds = tp->varbinds;
        c->ranges = tp->ranges;
        c->hint = tp->hint;
        c->units = tp->units;
        c->description = tp->description;
        c->reference = tp->reference;
        c->default_value = tp->default_value;
        c->parent = tp->parent;
        set_print_hook(c);
        // tp's children, which by now include those merged from c, move over and get c as their
        // parent.
        move_children(tp, c);
        hash_insert(c);
        // Looks at tp->label, which c shares by now, so it must run before that pointer is
        // cleared.
        hash_remove(tp);
        list_remove(parent, tp);
        // c owns these now. The record is deleted directly, since free_node_record would free what
        // c took over.
        tp->label = nullptr;
        tp->enums = nullptr;
        tp->indexes = nullptr;
        tp->augments = nullptr;
        tp->varbinds = nullptr;
        tp->ranges = nullptr;
        tp->hint = tp->units = tp->description = tp->reference = tp->default_value = nullptr;
        free_module_list(tp);
        delete rec(tp);
    }
    // Frees the shells of the definitions moved into the tree, and repeated definitions with what
    // they still hold. Nodes put back were set to null.
    for (parse_node *np : children)
        free_node(np);
}

void dump_module_list() {
    if (snmp_get_do_debugging() <= 1)
        return;
    VARLUNE_DEBUGMSGTL("parse-mibs", "Module list:\n");
    // Module numbers are tried from 0 upwards, and the first one without a module ends the list.
    for (int modid = 0;; ++modid) {
        const mib_module *mp = find_module(modid);
        if (!mp)
            break;
        VARLUNE_DEBUGMSGTL("parse-mibs", "  %s %d %s %d\n", mp->name, mp->modid, mp->file,
                           mp->import_count);
    }
}

// The parse nodes no tree node took: those under another one of them
// wait silently, the others are reported.
void keep_as_orphans(pending_hash &pending, const mib_module *mp) {
    std::vector<parse_node *> rest = pending.drain();
    // The keys point into the labels of the nodes themselves, which outlive this map because the
    // nodes are kept.
    std::unordered_map<std::string_view, int> labels;
    for (const parse_node *np : rest)
        if (np->label)
            ++labels[np->label];
    tree_state &t = ts();
    for (parse_node *np : rest) {
        int under_another = 0;
        if (np->parent) {
            auto it = labels.find(np->parent);
            // A node that names itself as parent does not count as waiting for another. For a lone
            // a ::= { a 1 } the count is 1 - 1 = 0, so it is reported.
            if (it != labels.end())
                under_another = it->second - (same_label(np->label, np->parent) ? 1 : 0);
        }
        if (np->too_deep && warning_level() != 0) {
            // Its parent is known; the tree refused to go deeper.
            snmp_log(LOG_WARNING, "Too deep (more than %d levels): %s near line %d of %s\n",
                     kMaxDepth, np->label ? np->label : "<no label>", np->lineno,
                     np->filename ? np->filename : "");
        } else if (under_another <= 0 && warning_level() != 0) {
            snmp_log(LOG_WARNING, "Unlinked OID in %s: %s ::= { %s %s }\n",
                     mp && mp->name ? mp->name : "<no module>",
                     np->label ? np->label : "<no label>", np->parent ? np->parent : "<no parent>",
                     subid_text(np->subid).c_str());
            snmp_log(LOG_WARNING, "Undefined identifier: %s near line %d of %s\n",
                     np->parent ? np->parent : "<no parent>", np->lineno,
                     np->filename ? np->filename : "");
        }
        // Reported or not, each node is kept and can be adopted when a later module brings its
        // parent.
        t.orphans.push_back(np);
    }
}

class pending_scope {
  public:
    // Remembers the hash that was current before and restores it on leaving, so one linking pass
    // can run inside another.
    explicit pending_scope(pending_hash &h) : saved_(ts().pending) { ts().pending = &h; }
    ~pending_scope() { ts().pending = saved_; }
    pending_scope(const pending_scope &) = delete;
    pending_scope &operator=(const pending_scope &) = delete;

  private:
    pending_hash *saved_;
};

void free_subtree_list(mib_tree_node *head) {
    // An explicit stack keeps this free of recursion. The function leaves the label hash, groups
    // and runs alone, so its caller has to clear them.
    std::vector<mib_tree_node *> stack;
    for (mib_tree_node *n = head; n; n = n->next_peer)
        stack.push_back(n);
    while (!stack.empty()) {
        mib_tree_node *n = stack.back();
        stack.pop_back();
        // The children are pushed before the node is deleted, as they can be reached only through
        // it.
        for (mib_tree_node *c = n->child_list; c; c = c->next_peer)
            stack.push_back(c);
        free_definition(n);
        varlune_free(n->label);
        free_module_list(n);
        delete rec(n);
    }
}

void unload_from(int modid, mib_tree_node *owner) {
    mib_tree_node *next;
    for (mib_tree_node *tp = list_head(owner); tp; tp = next) {
        for (int32_t i = 0; i < tp->module_count; ++i) {
            if (tp->module_list[i] != modid)
                continue;
            // Closes the gap in the module list. Unloading module 4 from 4, 7 leaves 7 with a
            // count of 1.
            for (int32_t j = i; j + 1 < tp->module_count; ++j)
                tp->module_list[j] = tp->module_list[j + 1];
            --tp->module_count;
            if (tp->module_count == 1 && tp->module_list != &tp->module_id) {
                // Read before the array is freed. A single module goes back into module_id, so the
                // array is needed only while several modules share the node.
                const int32_t last = tp->module_list[0];
                free_module_list(tp);
                tp->module_id = last;
            } else if (tp->module_count == 0) {
                // The count of 0 decides what happens to the node below; -1 stays in the list in
                // place of a module number.
                tp->module_list[0] = -1;
            }
            break;
        }
        // Read before tp may be freed. The children are handled first, so a node that loses its
        // last child here can go in the same pass.
        next = tp->next_peer;
        if (tp->child_list)
            unload_from(modid, tp);
        if (tp->module_count == 0) {
            if (!tp->child_list) {
                list_remove(owner, tp);
                free_node_record(tp);
            } else {
                // Other modules still hang nodes below this one, so it stays with its label and
                // position but gives up its definition. A later unload removes it once it has no
                // children.
                free_definition(tp);
            }
        }
    }
}

} // namespace

// Turns a parser token into the type kept in the tree. Tokens without a type of their own become
// MIB_TYPE_OTHER.
int tree_type_of_token(int token) {
    switch (token) {
    case OBJID:
        return MIB_TYPE_OBJID;
    case OCTETSTR:
        return MIB_TYPE_OCTETSTR;
    case INTEGER:
        return MIB_TYPE_INTEGER;
    case NETADDR:
        return MIB_TYPE_NETADDR;
    case IPADDR:
        return MIB_TYPE_IPADDR;
    case COUNTER:
        return MIB_TYPE_COUNTER;
    case GAUGE:
        return MIB_TYPE_GAUGE;
    case TIMETICKS:
        return MIB_TYPE_TIMETICKS;
    case KW_OPAQUE:
        return MIB_TYPE_OPAQUE;
    case NUL:
        return MIB_TYPE_NULL;
    case COUNTER64:
        return MIB_TYPE_COUNTER64;
    case BITSTRING:
        return MIB_TYPE_BITSTRING;
    case NSAPADDRESS:
        return MIB_TYPE_NSAPADDRESS;
    case UINTEGER32:
        return MIB_TYPE_UINTEGER;
    case UNSIGNED32:
        return MIB_TYPE_UNSIGNED32;
    case INTEGER32:
        return MIB_TYPE_INTEGER32;
    case TRAPTYPE:
        return MIB_TYPE_TRAPTYPE;
    case NOTIFTYPE:
        return MIB_TYPE_NOTIFTYPE;
    case OBJGROUP:
        return MIB_TYPE_OBJGROUP;
    case NOTIFGROUP:
        return MIB_TYPE_NOTIFGROUP;
    case MODULEIDENTITY:
        return MIB_TYPE_MODID;
    case AGENTCAP:
        return MIB_TYPE_AGENTCAP;
    case COMPLIANCE:
        return MIB_TYPE_MODCOMP;
    case OBJIDENTITY:
        return MIB_TYPE_OBJIDENTITY;
    default:
        return MIB_TYPE_OTHER;
    }
}

// Must be called again whenever a node's type changes. INTEGER and INTEGER32 share a printer, as
// do GAUGE and UNSIGNED32; a type not listed is printed by sprint_realloc_by_type.
void set_print_hook(mib_tree_node *node) {
    switch (node->type) {
    case MIB_TYPE_OBJID:
        node->print_hook = &sprint_realloc_object_identifier;
        break;
    case MIB_TYPE_OCTETSTR:
        node->print_hook = &sprint_realloc_octet_string;
        break;
    case MIB_TYPE_INTEGER:
    case MIB_TYPE_INTEGER32:
        node->print_hook = &sprint_realloc_integer;
        break;
    case MIB_TYPE_NETADDR:
        node->print_hook = &sprint_realloc_networkaddress;
        break;
    case MIB_TYPE_IPADDR:
        node->print_hook = &sprint_realloc_ipaddress;
        break;
    case MIB_TYPE_COUNTER:
        node->print_hook = &sprint_realloc_counter;
        break;
    case MIB_TYPE_GAUGE:
    case MIB_TYPE_UNSIGNED32:
        node->print_hook = &sprint_realloc_gauge;
        break;
    case MIB_TYPE_TIMETICKS:
        node->print_hook = &sprint_realloc_timeticks;
        break;
    case MIB_TYPE_OPAQUE:
        node->print_hook = &sprint_realloc_opaque;
        break;
    case MIB_TYPE_NULL:
        node->print_hook = &sprint_realloc_null;
        break;
    case MIB_TYPE_COUNTER64:
        node->print_hook = &sprint_realloc_counter64;
        break;
    case MIB_TYPE_BITSTRING:
        node->print_hook = &sprint_realloc_bitstring;
        break;
    case MIB_TYPE_NSAPADDRESS:
        node->print_hook = &sprint_realloc_nsapaddress;
        break;
    case MIB_TYPE_UINTEGER:
        node->print_hook = &sprint_realloc_uinteger;
        break;
    default:
        node->print_hook = &sprint_realloc_by_type;
        break;
    }
}

void init_tree_roots(int modid) {
    // The roots are made once; later calls change nothing while a tree exists.
    if (tree_head)
        return;
    static constexpr struct {
        const char *label;
        uint32_t subid;
    } kRoots[] = {{"iso", 1}, {"ccitt", 0}, {"joint-iso-ccitt", 2}};
    for (const auto &r : kRoots) {
        mib_tree_node *n = new_node();
        if (!n)
            return;
        n->label = dup_text(r.label);
        n->subid = r.subid;
        n->module_id = modid;
        set_print_hook(n);
        // A null owner means the root list. Appending keeps the table's order, so iso becomes
        // tree_head.
        list_push_back(nullptr, n);
        hash_insert(n);
    }
}

// Takes ownership of the whole chain of parse nodes: each ends up in the tree, among the orphans,
// or freed. Linking starts at the imported nodes and then goes on from the roots.
void link_module(mib_module *mp, parse_node *nodes) {
    pending_hash pending;
    for (parse_node *np = nodes, *next; np; np = next) {
        // Saved before the link is cut, as the node now lives in a bucket and not in the chain.
        next = np->next;
        np->next = nullptr;
        pending.add(np);
    }
    // Declared after pending, so it is destroyed first and the shared state does not keep a
    // pointer to a dead hash.
    pending_scope scope(pending);
    dump_module_list();
    VARLUNE_DEBUGMSGTL("parse-mibs", "Processing IMPORTS for module %d %s\n", mp ? mp->modid : -1,
                       mp && mp->name ? mp->name : "");
    // A module that imports nothing is given the root imports, so its definitions can still start
    // from the roots.
    if (mp && mp->import_count == 0) {
        mp->imports = root_imports();
        mp->import_count = kRootCount;
    }
    if (mp) {
        for (int32_t i = 0; i < mp->import_count; ++i) {
            const mib_module_import &imp = mp->imports[i];
            // An import that is a textual convention has no tree node to link under, so it is
            // neither searched for nor reported.
            if (!imp.label || get_tc_index(imp.label, imp.modid) != -1)
                continue;
            if (mib_tree_node *tp = find_tree_node(imp.label, imp.modid))
                do_subtree(tp);
            else if (warning_level() != 0)
                snmp_log(LOG_WARNING, "Did not find '%s' in module %s (%s)\n", imp.label,
                         module_name_text(imp.modid).c_str(), state().file.c_str());
        }
    }
    // Reaches definitions placed directly under a root that the imports did not name, and stops as
    // soon as nothing is pending.
    for (mib_tree_node *r = tree_head; r && pending.size(); r = r->next_peer)
        do_subtree(r);
    keep_as_orphans(pending, mp);
}

void adopt_orphans() {
    tree_state &t = ts();
    if (t.orphans.empty())
        return;
    pending_hash pending;
    for (parse_node *np : t.orphans)
        pending.add(np);
    // The nodes belong to pending now. What stays unadopted is put back below.
    t.orphans.clear();
    pending_scope scope(pending);
    for (;;) {
        size_t adopted = 0;
        // A copy, because do_subtree may put nodes back and so append to the hash's own list
        // during the loop.
        const std::vector<std::string> keys = pending.order();
        for (const std::string &key : keys) {
            // The children of this label may already have been linked while another key was
            // handled.
            if (!pending.has(key))
                continue;
            // A parent from any module will do. Orphans without a parent label are filed under a
            // key no label can equal, so nothing is found for them.
            mib_tree_node *tp = find_tree_node(key.c_str(), -1);
            if (!tp)
                continue;
            const size_t before = pending.size();
            do_subtree(tp);
            // Counts the net loss, so nodes put back for being too deep are no progress. With 5
            // pending, 3 taken and 1 put back, 3 remain and 2 were adopted. A pass that adopts
            // none ends the loop.
            adopted += before - pending.size();
        }
        if (adopted == 0 || pending.size() == 0)
            break;
    }
    for (parse_node *np : pending.drain()) {
        if (warning_level() != 0)
            snmp_log(LOG_WARNING, "Cannot adopt OID in %s: %s ::= { %s %s }\n",
                     module_name_text(np->modid).c_str(), np->label ? np->label : "<no label>",
                     np->parent ? np->parent : "<no parent>", subid_text(np->subid).c_str());
        t.orphans.push_back(np);
    }
}

void unload_module_by_id(int modid) {
    unload_from(modid, nullptr);
}

// Drops the tree and every index into it, after which init_tree_roots can build the roots anew.
void free_tree_and_orphans() {
    tree_state &t = ts();
    free_subtree_list(tree_head);
    tree_head = nullptr;
    // A stale tail would make the next append write into a freed node.
    t.roots_tail = nullptr;
    t.labels.clear();
    t.groups.clear();
    t.runs.clear();
    for (parse_node *np : t.orphans)
        free_node(np);
    t.orphans.clear();
}

} // namespace varlune::mib

using namespace varlune::mib;

extern "C" {

// Looks a label up among the nodes of one module, or of any module when modid is -1. Returns null
// for a null or empty label and when nothing matches. Exceptions end here because the function is
// noexcept and can be called from C.
struct mib_tree_node *find_tree_node(const char *label, int modid) noexcept {
    if (!label || !*label)
        return nullptr;
    try {
        auto &labels = ts().labels;
        auto it = labels.find(std::string_view(label));
        if (it == labels.end())
            return nullptr;
        for (mib_tree_node *n = it->second; n; n = n->next_in_hash) {
            if (modid == -1)
                return n;
            // Searches the whole module list, so a node shared by several modules is found under
            // each of them.
            for (int32_t i = 0; i < n->module_count; ++i)
                if (n->module_list[i] == modid)
                    return n;
        }
    } catch (...) {
    }
    return nullptr;
}

// The second argument is ignored; the search covers the whole tree.
struct mib_tree_node *find_node(const char *label, struct mib_tree_node *) noexcept {
    return find_tree_node(label, -1);
}

// Takes a node out of its sibling list without freeing it. It keeps its children and its label
// hash entry, so find_tree_node still returns it.
void unlink_tree(struct mib_tree_node *node) noexcept {
    if (!node)
        return;
    try {
        mib_tree_node *parent = node->parent;
        if (!parent) {
            VARLUNE_DEBUGMSGTL("unlink_tree", "Tree node %s has no parent\n",
                               node->label ? node->label : "");
            if (node == tree_head)
                list_remove(nullptr, node);
            return;
        }
        // Confirms that the node really hangs under this parent before removing it, as list_remove
        // edits the head, tail and groups of the owner it is given.
        for (mib_tree_node *c = parent->child_list; c; c = c->next_peer) {
            if (c == node) {
                list_remove(parent, node);
                return;
            }
        }
        snmp_log(LOG_EMERG, "Can't find %s in %s's children\n", node->label ? node->label : "",
                 parent->label ? parent->label : "");
    } catch (...) {
    }
}

// Resets visited on tree, on the peers after it and on everything below them. The stack stands in
// for recursion, and a null tree does nothing.
void clear_tree_flags(struct mib_tree_node *tree) noexcept {
    try {
        std::vector<mib_tree_node *> stack;
        for (mib_tree_node *n = tree; n; n = n->next_peer)
            stack.push_back(n);
        while (!stack.empty()) {
            mib_tree_node *n = stack.back();
            stack.pop_back();
            n->visited = 0;
            for (mib_tree_node *c = n->child_list; c; c = c->next_peer)
                stack.push_back(c);
        }
    } catch (...) {
    }
}

} // extern "C"
