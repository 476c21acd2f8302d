// Generated stories for the story map's tests and benchmark: scenes with
// Japanese, Latin and mixed names of many lengths, choices with long
// captions, mostly forward with a few leading back up the story and a few
// back into their own scene ("もう一度"), jumps (a few to their own scene),
// scenes that fall through into the next, and a few ends along the way. The same
// size and seed give the same script.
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
    return state % below;
  };
}

// A script of `scenes` scenes; `seed` picks the choices.
function story(scenes, seed = 1) {
  const random = sequence(seed);
  const label = (k) => `${names[k % names.length]}${k}`;
  const lines = ['# 生成された物語', '物語が始まります。', `#jump ${label(0)}`];
  const bad_end = (k) => `終わり${k}`;
  const bad_ends = [];
  const forward = (k, most) => Math.min(scenes - 1, k + 1 + random(most));
  for (let k = 0; k < scenes; ++k) {
    lines.push(`## ${label(k)}`);
    lines.push(`${label(k)}の一行目です。`);
    if (random(2) === 0) lines.push(`二行目。\\nLine two of ${label(k)}.`);
    if (k === scenes - 1) {
      lines.push('#end');
      break;
    }
    const kind = random(20);
    if (kind < 9) {
      // A choice of two or three, mostly onwards; now and then one back up.
      const count = 2 + random(2);
      const targets = new Set([k + 1]);
      while (targets.size < count) {
        const back = k > 3 && random(8) === 0;
        targets.add(back ? Math.max(0, k - 1 - random(Math.min(k, 30))) : forward(k, 6));
        if (targets.size < count && k + 2 >= scenes) break;
      }
      let number = 1;
      for (const to of targets) {
        lines.push(`#branch ${number} ${captions[random(captions.length)]}${number} ${label(to)} more`);
        number += 1;
      }
      // Now and then a choice to read the scene again.
      if (k % 7 === 3) {
        lines.push(`#branch ${number} もう一度 ${label(k)} more`);
        number += 1;
      }
      // Now and then a way out of the story, to an end of its own.
      if (random(6) === 0) {
        lines.push(`#branch ${number} あきらめる ${bad_end(k)} more`);
        bad_ends.push(k);
      }
      lines.push('どうしますか？');
    } else if (kind < 14) {
      // Now and then a scene that goes round for ever.
      const onward = forward(k, 3);
      lines.push(`#jump ${label(k % 13 === 6 ? k : onward)}`);
    }
    // Otherwise the scene falls through into the next.
  }
  for (const k of bad_ends) lines.push(`## ${bad_end(k)}`, 'ここで物語は終わります。', '#end');
  return lines.join('\n') + '\n';
}

module.exports = { story };

if (require.main === module) {
  const [count, folder] = process.argv.slice(2);
  require('fs').mkdirSync(folder, { recursive: true });
  require('fs').writeFileSync(require('path').join(folder, 'scenario.txt'), story(Number(count)));
}
