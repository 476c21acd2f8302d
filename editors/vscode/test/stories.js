// Generated stories for the story map's tests and benchmark, shaped as
// visual novels are: scenes with Japanese, Latin and mixed names of many
// lengths, choices with long captions, mostly onwards with now and then one
// back up the story or back into the scene itself ("もう一度"), jumps,
// scenes that fall through into the next, a few ends along the way and a few
// side scenes that go round for ever, off the main way so that the story
// after them is still reached. The kind 'returns' adds what long stories
// have: a choice in every tenth scene back to a random earlier scene, and
// hubs (a chapter's first scene) that a hundred later scenes return to.
// Each story says what it is: its scenes, labels, edges of the map, and
// the scenes a play reaches. The same size, kind and seed give the same
// script.
'use strict';

const names = [
  '港',
  '雨の午後',
  '長い長い坂道を登りきった先にある古い図書館の閲覧室',
  'lighthouse',
  'the-old-bridge-over-the-northern-river',
  '森のはずれのCafe',
  '第二章_再会',
  'Aoi_と_Ren',
  '夕焼けの屋上で交わした約束',
  'x',
  'まっすぐな道',
  'festival-night_花火大会',
];
const captions = [
  'はい',
  '月明かりの下で彼女の手紙をもう一度読み返す',
  'follow-the-stranger-into-the-fog',
  '駅へ急ぐ',
  'Stay',
  '何も言わずに扉を閉めて、雨の中をひとりで歩き出す',
  'ask_アオイ_about_the_key',
  '戻る',
];

// A small fixed sequence of numbers (a linear congruential generator).
function sequence(seed) {
  let state = seed >>> 0;
  return (below) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    // The high bits: the low ones of such a sequence repeat soon.
    return Math.floor((state / 4294967296) * below);
  };
}

const hub_every = 1000; // scenes to a hub
const hub_returns = 100; // later scenes that return to each hub

// A script of `scenes` scenes of `kind` 'plain' or 'returns'; `seed` picks
// the choices. Answers {text, counts: {scenes, labels, ends, edges, reached}}:
// scenes the main way's, labels every "##" (side scenes too), ends the
// "#end"s and edges the map's (each choice, jump, fall-through and end of the
// scenes a play reaches), reached
// the labels a play from the start can get to.
function generate(scenes, { kind = 'plain', seed = 1 } = {}) {
  const random = sequence(seed);
  const hub = (k) => kind === 'returns' && k % hub_every === 0;
  const label = (k) => (hub(k) ? `第${k / hub_every}話_${names[k % names.length]}${k}` : `${names[k % names.length]}${k}`);
  const lines = ['# 生成された物語', '物語が始まります。', `#jump ${label(0)}`];
  const edges = [['start', label(0)]];
  const side = []; // [label, lines] of scenes off the main way
  // Which scenes return to a hub: a hundred after each, picked at random.
  const to_hub = new Map();
  if (kind === 'returns') {
    for (let h = 0; h < scenes; h += hub_every) {
      const later = Math.min(scenes - 1, h + hub_every * 2) - h;
      for (let n = 0; n < Math.min(hub_returns, later - 1); ++n) {
        let k = h + 1 + random(later);
        while (to_hub.has(k) || k >= scenes - 1) k = k + 1 >= scenes - 1 ? h + 1 : k + 1;
        to_hub.set(k, h);
      }
    }
  }
  const forward = (k, most) => Math.min(scenes - 1, k + 1 + random(most));
  for (let k = 0; k < scenes; ++k) {
    const here = label(k);
    lines.push(`## ${here}`);
    lines.push(`${here}の一行目です。`);
    if (random(2) === 0) lines.push(`二行目。\\nLine two of ${here}.`);
    if (k === scenes - 1) {
      lines.push('#end');
      edges.push([here, '#end']);
      break;
    }
    const returns = [];
    if (kind === 'returns' && k % 10 === 9) returns.push(random(k));
    if (to_hub.has(k)) returns.push(to_hub.get(k));
    const choice = random(20);
    if (choice < 9 || returns.length) {
      // A choice of two or three, mostly onwards; now and then one back up.
      const count = 2 + random(2);
      const targets = new Set([k + 1]);
      while (targets.size < count && k + 2 < scenes) {
        const back = k > 3 && random(8) === 0;
        targets.add(back ? Math.max(0, k - 1 - random(Math.min(k, 30))) : forward(k, 6));
      }
      for (const to of returns) targets.add(to);
      let number = 1;
      const branch = (caption, to) => {
        lines.push(`#branch ${number} ${caption} ${to} more`);
        edges.push([here, to]);
        number += 1;
      };
      for (const to of targets) branch(`${captions[random(captions.length)]}${number}`, label(to));
      // Now and then a choice to read the scene again.
      if (k % 7 === 3) branch('もう一度', here);
      // Now and then a way out of the story, to an end of its own, or into
      // a side scene that goes round for ever.
      if (random(6) === 0) {
        const end = `終わり${k}`;
        branch('あきらめる', end);
        side.push([end, ['ここで物語は終わります。', '#end'], [end, '#end']]);
      } else if (k % 13 === 6) {
        const loop = `迷い道${k}`;
        branch('寄り道する', loop);
        side.push([loop, ['同じ道をまた歩いている。', `#jump ${loop}`], [loop, loop]]);
      }
      lines.push('どうしますか？');
    } else if (choice < 14) {
      const to = label(forward(k, 3));
      lines.push(`#jump ${to}`);
      edges.push([here, to]);
    } else {
      // The scene falls through into the next.
      edges.push([here, label(k + 1)]);
    }
  }
  for (const [name, body, edge] of side) {
    lines.push(`## ${name}`, ...body);
    edges.push(edge);
  }
  const labels = scenes + side.length;
  const reached = reached_of(edges);
  const drawn = edges.filter(([from]) => reached.has(from));
  const ends = drawn.filter(([, to]) => to === '#end').length;
  return { text: lines.join('\n') + '\n', counts: { scenes, labels, ends, edges: drawn.length, reached: reached.size - 1 } };
}

// The start and the labels that the edges lead to from it.
function reached_of(edges) {
  const out = new Map();
  for (const [from, to] of edges) {
    if (!out.has(from)) out.set(from, []);
    out.get(from).push(to);
  }
  const seen = new Set(['start']);
  const stack = ['start'];
  while (stack.length) for (const to of out.get(stack.pop()) || []) if (!seen.has(to)) seen.add(to), stack.push(to);
  seen.delete('#end');
  return seen;
}

// The script alone.
const story = (scenes, options) => generate(scenes, options).text;

module.exports = { story, generate };

if (require.main === module) {
  const [count, folder, kind] = process.argv.slice(2);
  require('fs').mkdirSync(folder, { recursive: true });
  const made = generate(Number(count), { kind: kind || 'plain' });
  require('fs').writeFileSync(require('path').join(folder, 'scenario.txt'), made.text);
  console.log(JSON.stringify(made.counts));
}
