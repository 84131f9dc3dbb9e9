/*
 * Keeps caller-supplied pointers in order in a red-black tree whose nodes come from one block
 * allocated up front, so insertion and deletion allocate nothing. Insertion takes a node from the
 * free chain, links it as a red leaf and repairs upward; deletion unlinks a node, repairs the
 * black counts and puts the node back on the chain. Lookup and in-order walking share one cursor
 * per list, and a walk must start again after an insertion or deletion. Deletion may write the
 * common sentinel's parent, so deletions in two lists must not overlap in time.
 */
#include "dec/sortlist.h"

#include <cstdlib>

namespace {

constexpr uint32_t kRed = 1;
constexpr uint32_t kBlack = 0;

// Shared by every list. Its parent is scratch during a deletion.
SrtLiNode sentinel = {&sentinel, &sentinel, nullptr, kBlack, nullptr};

SrtLiNode* const kNil = &sentinel;

// Lifts x's right child y into x's place and hands y's left subtree to x, which keeps the in-order
// sequence. y must be a real node. The sentinel's parent is left alone because deleteFixup may be
// relying on it.
void RotateLeft(SrtLi* list, SrtLiNode* x) {
  SrtLiNode* y = x->right;
  x->right = y->left;
  if (y->left != kNil) y->left->parent = x;
  y->parent = x->parent;
  if (x->parent == nullptr) {
    list->root = y;
  } else if (x == x->parent->left) {
    x->parent->left = y;
  } else {
    x->parent->right = y;
  }
  y->left = x;
  x->parent = y;
}

void RotateRight(SrtLi* list, SrtLiNode* x) {
  SrtLiNode* y = x->left;
  x->left = y->right;
  if (y->right != kNil) y->right->parent = x;
  y->parent = x->parent;
  if (x->parent == nullptr) {
    list->root = y;
  } else if (x == x->parent->right) {
    x->parent->right = y;
  } else {
    x->parent->left = y;
  }
  y->right = x;
  x->parent = y;
}

SrtLiNode* FindNode(const SrtLi* list, const void* data) {
  SrtLiNode* n = list->root;
  while (n != kNil) {
    int32_t c = list->compare(data, n->data);
    if (c == 0) return n;
    n = c < 0 ? n->left : n->right;
  }
  return nullptr;
}

SrtLiNode* Leftmost(SrtLiNode* n) {
  while (n->left != kNil) n = n->left;
  return n;
}

}  // namespace

SrtLi* SrtLiAlloc(uint32_t count, SrtLiCompare compare) {
  if (count == 0 || compare == nullptr) return nullptr;
  auto* list = static_cast<SrtLi*>(std::calloc(1, sizeof(SrtLi)));
  if (list == nullptr) return nullptr;
  list->pool = static_cast<SrtLiNode*>(std::calloc(count, sizeof(SrtLiNode)));
  if (list->pool == nullptr) {
    std::free(list);
    return nullptr;
  }
  // Chains the nodes in index order, so the first insertion takes pool[0]. Writing i + 1 < count
  // leaves the last node to be ended with null below.
  for (uint32_t i = 0; i + 1 < count; ++i) list->pool[i].parent = &list->pool[i + 1];
  list->pool[count - 1].parent = nullptr;
  list->freeNodes = list->pool;
  list->root = kNil;
  list->cursor = nullptr;
  list->compare = compare;
  return list;
}

int SrtLiFree(SrtLi* list) {
  if (list == nullptr) return 0;
  std::free(list->pool);
  std::free(list);
  return 0;
}

uint32_t SrtLiInsert(SrtLi* list, const void* data) {
  SrtLiNode* parent = nullptr;
  SrtLiNode* n = list->root;
  int32_t c = 0;
  while (n != kNil) {
    c = list->compare(data, n->data);
    if (c == 0) return 2;
    parent = n;
    n = c < 0 ? n->left : n->right;
  }
  SrtLiNode* x = list->freeNodes;
  if (x == nullptr) return 1;
  // The chain runs through parent, so the next free node must be read before parent is
  // overwritten.
  list->freeNodes = x->parent;
  x->parent = parent;
  x->left = x->right = kNil;
  x->color = kRed;
  x->data = data;
  if (parent == nullptr) {
    list->root = x;
  } else if (c < 0) {
    parent->left = x;
  } else {
    parent->right = x;
  }
  insertFixup(list, x);
  list->cursor = nullptr;
  return 0;
}

// Removes a red node under a red parent. A red uncle lets the grandparent's black move down one
// level, and the conflict may reappear two levels up; a black uncle is settled by rotation.
// Inserting 1, 2, 3 gives red 3 under red 2 with the sentinel as uncle: 2 turns black, 1 red, and
// rotating left at 1 makes 2 the root.
void insertFixup(SrtLi* list, SrtLiNode* x) {
  while (x != list->root && x->parent->color == kRed) {
    SrtLiNode* gp = x->parent->parent;  // exists: a red node is never the root
    if (x->parent == gp->left) {
      SrtLiNode* uncle = gp->right;
      if (uncle->color == kRed) {
        x->parent->color = kBlack;
        uncle->color = kBlack;
        gp->color = kRed;
        x = gp;
      } else {
        // An inner child is first turned into an outer one; x then names the lower node again, as
        // the next step expects.
        if (x == x->parent->right) {
          x = x->parent;
          RotateLeft(list, x);
        }
        x->parent->color = kBlack;
        x->parent->parent->color = kRed;
        RotateRight(list, x->parent->parent);
      }
    } else {
      SrtLiNode* uncle = gp->left;
      if (uncle->color == kRed) {
        x->parent->color = kBlack;
        uncle->color = kBlack;
        gp->color = kRed;
        x = gp;
      } else {
        if (x == x->parent->left) {
          x = x->parent;
          RotateRight(list, x);
        }
        x->parent->color = kBlack;
        x->parent->parent->color = kRed;
        RotateLeft(list, x->parent->parent);
      }
    }
  }
  list->root->color = kBlack;
}

const void* SrtLiFind(SrtLi* list, const void* data) {
  SrtLiNode* n = FindNode(list, data);
  if (n == nullptr) return nullptr;
  list->cursor = n;
  return n->data;
}

uint32_t SrtLiDelete(SrtLi* list, const void* data) {
  SrtLiNode* z = nullptr;
  if (list->cursor != nullptr && list->compare(list->cursor->data, data) == 0) {
    z = list->cursor;
  } else {
    z = FindNode(list, data);
    if (z == nullptr) return 3;
  }
  // y is the node taken out of the tree: z itself, or its in-order successor.
  SrtLiNode* y = (z->left == kNil || z->right == kNil) ? z : Leftmost(z->right);
  // y has at most one real child, so x is that child or the sentinel.
  SrtLiNode* x = y->left != kNil ? y->left : y->right;
  x->parent = y->parent;  // the sentinel's parent is scratch here
  if (y->parent == nullptr) {
    list->root = x;
  } else if (y == y->parent->left) {
    y->parent->left = x;
  } else {
    y->parent->right = x;
  }
  // Only the element moves; z keeps its colour and links. Deleting 2 from root 2 with children 1
  // and 3 puts 3 into the root node and frees the node that held 3.
  if (y != z) z->data = y->data;
  // Removing a red node changes no black count, so only a black one needs repair.
  if (y->color == kBlack) deleteFixup(list, x);
  if (list->root == kNil) kNil->parent = nullptr;
  y->parent = list->freeNodes;
  list->freeNodes = y;
  // The cursor could point to the freed node, or to z, which may now hold another element.
  list->cursor = nullptr;
  return 0;
}

// Paths through x are one black node short. Each round either ends the shortage by rotation or
// moves it to the parent. The sibling w is a real node, since its side has at least one black node
// more than x's side.
void deleteFixup(SrtLi* list, SrtLiNode* x) {
  while (x != list->root && x->color == kBlack) {
    if (x == x->parent->left) {
      SrtLiNode* w = x->parent->right;
      // A red sibling is rotated above the parent, so that x gets a black sibling, which must be
      // read again.
      if (w->color == kRed) {
        w->color = kBlack;
        x->parent->color = kRed;
        RotateLeft(list, x->parent);
        w = x->parent->right;
      }
      // Making w red shortens its side too, so the whole subtree is now one short and the parent
      // becomes x.
      if (w->left->color == kBlack && w->right->color == kBlack) {
        w->color = kRed;
        x = x->parent;
      } else {
        if (w->right->color == kBlack) {
          w->left->color = kBlack;
          w->color = kRed;
          RotateRight(list, w);
          w = x->parent->right;
        }
        // The far child of w is red here; it turns black to replace the black that w takes to x's
        // side. Setting x to the root ends the loop.
        w->color = x->parent->color;
        x->parent->color = kBlack;
        w->right->color = kBlack;
        RotateLeft(list, x->parent);
        x = list->root;
      }
    } else {
      SrtLiNode* w = x->parent->left;
      if (w->color == kRed) {
        w->color = kBlack;
        x->parent->color = kRed;
        RotateRight(list, x->parent);
        w = x->parent->left;
      }
      if (w->right->color == kBlack && w->left->color == kBlack) {
        w->color = kRed;
        x = x->parent;
      } else {
        if (w->left->color == kBlack) {
          w->right->color = kBlack;
          w->color = kRed;
          RotateLeft(list, w);
          w = x->parent->left;
        }
        w->color = x->parent->color;
        x->parent->color = kBlack;
        w->left->color = kBlack;
        RotateRight(list, x->parent);
        x = list->root;
      }
    }
  }
  x->color = kBlack;
}

const void* SrtLiFindFirst(SrtLi* list) {
  if (list->root == kNil) return nullptr;
  list->cursor = Leftmost(list->root);
  return list->cursor->data;
}

const void* SrtLiFindNxt(SrtLi* list) {
  SrtLiNode* c = list->cursor;
  if (c == nullptr) return nullptr;
  if (c->right != kNil) {
    list->cursor = Leftmost(c->right);
    return list->cursor->data;
  }
  // Without a right subtree, the successor is the nearest ancestor that compares greater. From 3
  // in a tree with root 2, the climb passes 2 and ends at null.
  SrtLiNode* p = c->parent;
  while (p != nullptr && list->compare(p->data, c->data) < 0) p = p->parent;
  list->cursor = p;
  return p != nullptr ? p->data : nullptr;
}
