"""A host that edits items holding twins (fields sharing an id, as other
clients store them) and knows where each field it sends came from.

`stored_sections(random)` makes the stored sections: twins of one or two ids
spread over sections, each stored entry with its own kind, attribute and
unknown key, and a mark (the unknown key "mark") that names it. Most items
are small (2 to 8 twins over up to 3 sections); some are large (10 to 40
twins over 5 to 20 sections). `edit(random, item, origins)` changes the
public item as a host does and returns, for each field it sends, the mark of
the stored entry it came from (None for a field it added). `check(...)`
compares the sections stored after the update with that knowledge.

Which fields the library must give their own entries is decided from the
host's knowledge and what the edit shows, never from the library's rule.
How much a field resembles a stored entry of its id is, best first: title,
type and value all equal in the same section, then in another; then, in the
same section, the most of the three in common (title before type before
value), down to none; then the same in another section (RESEMBLANCE). A
field F that came from stored entry T of id I, in section S, is judged:

- clear: F is shown unchanged and no other stored entry of I, nor any other
  field of I sent, shows the same title, type and value.
- by resemblance: F resembles T strictly more than any other entry of I, and
  T is resembled by F strictly more than by any other field of I.
- in place: the fields of I standing in S came exactly from the entries of
  I in S, all of them, in their stored order; and F resembles T at least as
  much as any other entry, and T is resembled by F at least as much as by
  any other field.
- around a look-alike: in place, in a section that holds a look-alike (a
  changed field of I showing exactly another entry X's title, type and
  value); the look-alike and X's own field are not judged.
- by its gap: F stands in S, and S is readable for I: no field of I, there
  or elsewhere, shows of a stored entry of I in S (or, for a field in S, of
  any other stored entry of I) something it does not show of its own entry
  (its section, title, type or value), except where a changed field G
  shows in S exactly the title, type and value of another entry X of S, X's
  own field H stands in S too and the four stand in one gap (below): then
  either of G and H may be read as X, and the fields between them are not
  told either. The clear fields of I in S (those from entries in S) mark
  places; they must stand in their stored order, and they cut the fields of
  I in S, and the stored entries of I in S, into gaps. F's gap must hold
  exactly what T's gap held: fields from the entries of that gap, in their
  stored order, and every entry of the gap either sent from there or sent
  clear elsewhere. Where S holds as many fields of I as stored entries of
  I, every one of them may have been changed where it stands, a reading
  that gives each field the entry at its own rank; so there F must also
  stand at T's rank.

Anything else is ambiguous. For every field whatever its origin, `check`
requires that no stored entry is kept twice and that none lands on a field
of another id."""

import copy

TITLES = ["T", "T", "T", "T", "U"]
KINDS = ["string", "string", "string", "gender", "concealed", "phone", "URL"]
KIND_OF_TYPE = {"Text": "string", "Concealed": "concealed", "Phone": "phone", "Url": "URL"}
SHOWN = {"string": "Text", "gender": "Text", "concealed": "Concealed", "phone": "Phone",
         "URL": "Url"}
CLASSES = ("clear", "resemblance", "in place", "around a look-alike", "gap")


def stored_sections(random):
    """Stored sections with twins of id "x" (2 to 8 over up to 3 sections,
    or 10 to 40 over 5 to 20), sometimes twins of "y" and a field of its own
    id; each entry marked "m<n>", with its own kind, attribute or unknown
    key."""
    large = random.random() < 0.25
    count = random.randint(5, 20) if large else random.randint(1, 3)
    sections = [{"name": f"s{n}", "title": f"S{n}", "fields": []} for n in range(count)]
    entries = []
    twins = random.randint(10, 40) if large else random.randint(2, 8)
    for id_, count in (("x", twins), ("y", random.choice([0, 0, 2, 3])),
                       ("solo", random.choice([0, 1]))):
        values = []
        for _ in range(count):
            kind = random.choice(KINDS)
            # Twins as other clients write them: now and then the same value.
            value = random.choice(values) if values and random.random() < 0.15 else \
                f"{id_}{len(values)}"
            values.append(value)
            entry = {"t": random.choice(TITLES), "n": id_, "k": kind, "v": value}
            if random.random() < 0.5:
                entry["a"] = {"guarded": f"g{len(entries)}"}
            entry[f"u{len(entries)}"] = len(entries)
            entry["mark"] = f"m{len(entries)}"
            entries.append(entry)
            section = random.choice(sections)
            section["fields"].insert(random.randint(0, len(section["fields"])), entry)
    return sections


def marks_of(sections):
    """Each stored entry by its mark, and its section's name, in stored
    order."""
    return {field["mark"]: (field, section["name"])
            for section in sections for field in section.get("fields", [])}


def origins_as_read(item, sections):
    """The mark of the stored entry each field of the read item shows: the
    item lists each section's fields in its order."""
    stored = [field for section in sections for field in section.get("fields", [])]
    assert len(stored) == len(item["fields"])
    for field, entry in zip(item["fields"], stored):
        assert (field["id"], field["value"]) == (entry["n"], entry["v"]), (field, entry)
    return [entry["mark"] for entry in stored]


class Edit:
    """A host's edit of a read item: the fields sent and, beside each, the
    mark of the stored entry it came from (None when added)."""

    def __init__(self, random, item, origins):
        self.random = random
        self.read = item
        self.item = copy.deepcopy(item)
        self.origins = list(origins)
        self.fresh = 0

    def new_text(self, prefix):
        self.fresh += 1
        return f"{prefix}{self.fresh}"

    def pick(self):
        return self.random.randrange(len(self.item["fields"])) if self.item["fields"] else None

    def section_ids(self):
        return [section["id"] for section in self.item["sections"]]

    def twin_as_read(self, field):
        """Another field of the read item with the field's id, as read (a
        twin's old title, type and value), or None."""
        twins = [f for f in self.read["fields"] if f["id"] == field["id"] and
                 (f["title"], f["fieldType"], f["value"]) !=
                 (field["title"], field["fieldType"], field["value"])]
        return self.random.choice(twins) if twins else None

    def change_value(self):
        i = self.pick()
        if i is None:
            return
        field = self.item["fields"][i]
        twin = self.twin_as_read(field)
        # Now and then another twin's old value, as a host may type it.
        field["value"] = twin["value"] if twin and self.random.random() < 0.25 else \
            self.new_text("n")

    def look_like_a_twin(self):
        """A field given exactly another twin's old title, type and value,
        in its own section or another."""
        i = self.pick()
        twin = self.twin_as_read(self.item["fields"][i]) if i is not None else None
        if twin:
            self.item["fields"][i].update(title=twin["title"], fieldType=twin["fieldType"],
                                          value=twin["value"])

    def change_title(self):
        i = self.pick()
        if i is not None:
            self.item["fields"][i]["title"] = self.random.choice([self.new_text("t"), "U", "T"])

    def change_title_and_value(self):
        self.change_title()
        i = self.pick()
        if i is not None:
            self.item["fields"][i]["value"] = self.new_text("n")

    def change_type(self):
        i = self.pick()
        if i is not None:
            self.item["fields"][i]["fieldType"] = self.random.choice(list(KIND_OF_TYPE))

    def remove(self):
        i = self.pick()
        if i is not None:
            del self.item["fields"][i]
            del self.origins[i]

    def move(self, to_section=True, changed=False):
        """A field moved to another place: in another section (now and then
        changed too), or in its own."""
        i = self.pick()
        if i is None:
            return
        field, origin = self.item["fields"].pop(i), self.origins.pop(i)
        if to_section:
            field["sectionId"] = self.random.choice(self.section_ids())
        if changed:
            field["value"] = self.new_text("n")
        at = self.random.randint(0, len(self.item["fields"]))
        self.item["fields"].insert(at, field)
        self.origins.insert(at, origin)

    def reorder_within_section(self):
        """Two fields of one section change places; nothing else moves."""
        i = self.pick()
        if i is None:
            return
        same = [j for j, f in enumerate(self.item["fields"])
                if f["sectionId"] == self.item["fields"][i]["sectionId"] and j != i]
        if not same:
            return
        j = self.random.choice(same)
        fields, origins = self.item["fields"], self.origins
        fields[i], fields[j] = fields[j], fields[i]
        origins[i], origins[j] = origins[j], origins[i]

    def reorder_sections(self):
        self.random.shuffle(self.item["sections"])

    def remove_section(self):
        if len(self.item["sections"]) < 2:
            return
        gone = self.item["sections"].pop(self.random.randrange(len(self.item["sections"])))["id"]
        kept = [(f, o) for f, o in zip(self.item["fields"], self.origins)
                if f["sectionId"] != gone]
        self.item["fields"] = [f for f, _ in kept]
        self.origins = [o for _, o in kept]

    def add_section(self):
        new = {"id": self.new_text("new-s"), "title": "N"}
        self.item["sections"].insert(self.random.randint(0, len(self.item["sections"])), new)

    def rename_section(self):
        """A section given a new title, or a new id: its fields go with it
        to a section the stored item does not have."""
        if not self.item["sections"]:
            return
        section = self.random.choice(self.item["sections"])
        if self.random.random() < 0.5:
            section["title"] = self.new_text("title")
            return
        old, section["id"] = section["id"], self.new_text("renamed")
        for field in self.item["fields"]:
            if field["sectionId"] == old:
                field["sectionId"] = section["id"]

    def add(self):
        field = {"id": self.new_text("new"), "title": "N", "sectionId":
                 self.random.choice(self.section_ids()), "fieldType": "Text",
                 "value": self.new_text("v"), "details": None}
        at = self.random.randint(0, len(self.item["fields"]))
        self.item["fields"].insert(at, field)
        self.origins.insert(at, None)


EDITS = [(Edit.change_value, 6), (Edit.look_like_a_twin, 4), (Edit.change_title, 1),
         (Edit.change_title_and_value, 1), (Edit.change_type, 1), (Edit.remove, 2),
         (Edit.move, 2), (lambda edit: edit.move(changed=True), 1),
         (lambda edit: edit.move(to_section=False), 1), (Edit.reorder_within_section, 1),
         (Edit.reorder_sections, 1), (Edit.remove_section, 1), (Edit.add_section, 1),
         (Edit.rename_section, 1), (Edit.add, 1)]


def edit(random, item, origins):
    """A few random edits of the read item (more of a large one): the item to
    send and the origin of each of its fields."""
    edit = Edit(random, item, origins)
    steps = [step for step, weight in EDITS for _ in range(weight)]
    most = 4 if len(item["fields"]) < 12 else 10
    for _ in range(random.randint(1, most)):
        random.choice(steps)(edit)
    return edit.item, edit.origins


def shown(entry):
    """What the public item shows of a stored entry: title, type, value."""
    return entry["t"], SHOWN[entry["k"]], entry["v"]


def showing(field):
    return field["title"], field["fieldType"], field["value"]


def alike(field, entry, section):
    """Which of section, title, type and value a field shows as an entry."""
    return {name for name, same in zip(
        ("section", "title", "type", "value"),
        (field["sectionId"] == section,) + tuple(a == b for a, b in zip(showing(field),
                                                                        shown(entry))))
            if same}


def resemblance_order():
    """Each set of what a field shows as an entry, by its rank: lower ranks
    resemble more."""
    order = [{"section", "title", "type", "value"}, {"title", "type", "value"}]
    for section in ({"section"}, set()):
        for shared in (("title", "type"), ("title", "value"), ("type", "value"), ("title",),
                       ("type",), ("value",), ()):
            order.append(section | set(shared))
    return {frozenset(members): rank for rank, members in enumerate(order)}


RESEMBLANCE = resemblance_order()


def resemblance(field, entry, section):
    """How much a field resembles an entry: the lower, the more."""
    return RESEMBLANCE[frozenset(alike(field, entry, section))]


class Judge:
    """Which fields of one edit must keep their own entries, by class (see
    the module's text)."""

    def __init__(self, fields, origins, sections):
        self.fields = fields
        self.origins = origins
        self.marks = marks_of(sections)
        self.order = {mark: k for k, mark in enumerate(self.marks)}  # stored order
        self.classes = {name: set() for name in CLASSES}
        for id_ in {entry["n"] for entry, _ in self.marks.values()}:
            self.judge_id(id_)

    def judged(self):
        return set().union(*self.classes.values())

    def judge_id(self, id_):
        twins = {mark: place for mark, place in self.marks.items() if place[0]["n"] == id_}
        mine = [i for i, f in enumerate(self.fields) if f["id"] == id_]
        rank = {(i, mark): resemblance(self.fields[i], *twins[mark]) for i in mine for mark in twins}
        clear = self.clear(twins, mine)
        self.classes["clear"] |= clear
        for i in mine:
            own = self.origins[i]
            if own is None:
                continue
            mine_best = all(rank[i, own] < rank[i, m] for m in twins if m != own)
            its_best = all(rank[i, own] < rank[j, own] for j in mine if j != i)
            if mine_best and its_best:
                self.classes["resemblance"].add(i)
        for section in {section for _, section in twins.values()}:
            self.in_place(twins, mine, rank, section)
        self.classes["gap"] |= self.told_by_gaps(twins, mine, clear)

    def clear(self, twins, mine):
        clear = set()
        for i in mine:
            look = showing(self.fields[i])
            if self.origins[i] is None or look != shown(twins[self.origins[i]][0]):
                continue
            if sum(shown(entry) == look for entry, _ in twins.values()) == 1 and \
                    sum(showing(self.fields[j]) == look for j in mine) == 1:
                clear.add(i)
        return clear

    def in_place(self, twins, mine, rank, section):
        in_section = [i for i in mine if self.fields[i]["sectionId"] == section]
        stored = sorted((m for m, (_, s) in twins.items() if s == section), key=self.order.get)
        if [self.origins[i] for i in in_section] != stored:
            return
        look_alikes = {}
        for i in in_section:
            look = showing(self.fields[i])
            if look != shown(twins[self.origins[i]][0]):
                look_alikes[i] = {mark for mark, (entry, _) in twins.items()
                                  if mark != self.origins[i] and shown(entry) == look}
        look_alikes = {i: marks for i, marks in look_alikes.items() if marks}
        shown_twins = set().union(*look_alikes.values())
        for i in in_section:
            own = self.origins[i]
            if all(rank[i, own] <= rank[i, m] for m in twins) and \
                    all(rank[i, own] <= rank[j, own] for j in mine):
                self.classes["in place"].add(i)
                if look_alikes and i not in look_alikes and own not in shown_twins:
                    self.classes["around a look-alike"].add(i)

    def told_by_gaps(self, twins, mine, clear):
        fields, origins = self.fields, self.origins
        # Fields that show of another entry what they do not show of their own.
        misleading = {}
        for i in mine:
            own_entry, own_section = twins[origins[i]]
            own = alike(fields[i], own_entry, own_section)
            misleading[i] = {mark for mark, (entry, section) in twins.items()
                             if mark != origins[i] and not alike(fields[i], entry, section) <= own}

        order = self.order
        told = set()
        for section in {section for _, section in twins.values()}:
            in_section = [i for i in mine if fields[i]["sectionId"] == section]
            anchors = [i for i in in_section if i in clear and twins[origins[i]][1] == section]
            anchor_order = [order[origins[i]] for i in anchors]
            if anchor_order != sorted(anchor_order):
                continue
            stored = sorted((mark for mark, (_, s) in twins.items() if s == section),
                            key=order.get)
            balanced = len(in_section) == len(stored)

            def gap_of_field(i):
                return sum(in_section.index(a) < in_section.index(i) for a in anchors)

            def gap_of_mark(mark):
                return sum(order[origins[a]] < order[mark] for a in anchors)

            # Changed fields read as another twin of their section where that
            # twin's own field stands in the same gap: the span between them.
            spans = []
            readable = True
            for i in mine:
                if not misleading[i]:
                    continue
                pointed = {m for m in misleading[i] if twins[m][1] == section}
                if fields[i]["sectionId"] != section and not pointed:
                    continue
                [x] = misleading[i] if len(misleading[i]) == 1 else [None]
                holder = [h for h in in_section if origins[h] == x]
                if (x is None or fields[i]["sectionId"] != section or
                        twins[x][1] != section or showing(fields[i]) != shown(twins[x][0]) or
                        twins[origins[i]][1] != section or not holder or
                        misleading[holder[0]] or
                        gap_of_field(i) != gap_of_field(holder[0]) or
                        gap_of_mark(x) != gap_of_mark(origins[i]) or
                        gap_of_field(i) != gap_of_mark(x)):
                    readable = False
                    break
                ends = sorted((in_section.index(i), in_section.index(holder[0])))
                spans.append((ends[0], ends[1]))
            if not readable:
                continue

            sent_clear = {origins[i] for i in clear}
            for gap in range(len(anchors) + 1):
                sent = [i for i in in_section if i not in clear and gap_of_field(i) == gap]
                held = [m for m in stored if gap_of_mark(m) == gap and m not in sent_clear]
                came = [origins[i] for i in sent]
                if came != held:
                    continue
                for i in sent:
                    at = in_section.index(i)
                    if any(low <= at <= high for low, high in spans):
                        continue
                    if misleading[i] or any(origins[i] in misleading[j] for j in mine):
                        continue
                    if balanced and at != stored.index(origins[i]):
                        continue
                    told.add(i)
        return told


def stored_kind(field, entry):
    """The kind an entry is stored with after the field edits it: its own
    while the type it shows stays, else the new type's."""
    return entry["k"] if SHOWN[entry["k"]] == field["fieldType"] else \
        KIND_OF_TYPE[field["fieldType"]]


def places(sent, stored_after):
    """Each sent field's index, the field and the stored entry at its place
    after the update."""
    placed = []
    for section in stored_after:
        fields = [(i, f) for i, f in enumerate(sent["fields"]) if f["sectionId"] == section["name"]]
        placed += [(i, field, entry) for (i, field), entry in zip(fields, section.get("fields", []))]
    return placed


def entries_kept(sent, stored_after):
    """The mark of the stored entry each sent field got (None for a new
    entry), by the field's index: what a library did, judged by nothing."""
    return {i: entry.get("mark") for i, _, entry in places(sent, stored_after)}


def check(test, sent, origins, stored_before, stored_after):
    """The stored sections after the update against the host's knowledge:
    each stored field is the sent field at its place; no entry is kept
    twice or by a field of another id; each field whose origin the edit
    decides keeps its own entry, whole. Gives, for each class, the fields it
    judged and how many of them were changed, and the number of fields sent
    from a stored entry."""
    marks = marks_of(stored_before)
    test.assertEqual([s["name"] for s in stored_after], [s["id"] for s in sent["sections"]])
    for section in stored_after:
        fields = [f for f in sent["fields"] if f["sectionId"] == section["name"]]
        test.assertEqual(len(section.get("fields", [])), len(fields), section["name"])
    placed = places(sent, stored_after)
    kept = [entry.get("mark") for _, _, entry in placed if "mark" in entry]
    test.assertEqual(len(kept), len(set(kept)), "an entry kept twice")
    judge = Judge(sent["fields"], origins, stored_before)
    judged = judge.judged()
    for i, field, entry in placed:
        test.assertEqual((entry["t"], entry["v"]), (field["title"], field["value"]))
        if "mark" in entry:
            test.assertEqual(marks[entry["mark"]][0]["n"], field["id"], "an entry of another id")
        if i in judged:
            own = marks[origins[i]][0]
            classes = [name for name in CLASSES if i in judge.classes[name]]
            test.assertEqual(entry, dict(own, t=field["title"], v=field["value"],
                                         k=stored_kind(field, own)),
                             f"field {i} ({', '.join(classes)})")
    counts = {}
    for name, fields in judge.classes.items():
        changed = sum(showing(sent["fields"][i]) != shown(marks[origins[i]][0]) for i in fields)
        counts[name] = (len(fields), changed)
    changed = sum(showing(sent["fields"][i]) != shown(marks[origins[i]][0]) for i in judged)
    counts["any"] = (len(judged), changed)
    counts["sent"] = sum(1 for o in origins if o is not None)
    return counts
