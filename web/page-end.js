// The end screen. After the show's ordinary end: where and when the party
// is (put into the page from the show's texts when it is built) and two ways
// to play again. After any other end: what happened, in words. What the
// program wrote, and its status, stay one click away.
'use strict';

// The show's ordinary end, after Esc. The music player ends with it too
// after a failure of its own, which it reports on standard error first.
const kShowEnded = 255;
const kPlayerError = /^Player Error: (.*)$/;

// The framework's and the options' other statuses.
const kEndWords = {
  1: 'The invitation ran out of memory.',
  2: 'The invitation could not find one of its data files.',
  3: 'The invitation ran out of memory blocks.',
  5: 'The invitation could not find one of its data files.',
  7: 'The invitation could not read one of its data files.',
  64: "The invitation could not use the options in the page's address.",
  74: 'The invitation could not write one of its output files.',
};

// What happened, for a visitor; null for the show's ordinary end.
function endWords(status, output, errors) {
  const player = errors.map((line) => kPlayerError.exec(line)).find(Boolean);
  if (player) return `The music could not be played: ${player[1]}.`;
  if (status === kShowEnded) return null;
  const words = kEndWords[status] || `The invitation stopped with exit status ${status}.`;
  const said = [...output, ...errors].map((line) => line.trim()).filter(Boolean).pop();
  return said ? `${words} It said: \u201c${said}\u201d` : words;
}

function showEndScreen(status, output, errors, text) {
  const words = endWords(status, output, errors);
  $('end-party').hidden = words !== null;
  $('end-title').hidden = words === null;
  $('end-title').textContent = words || '';
  $('end-summary').textContent = `What the program wrote (exit status ${status})`;
  $('end-text').textContent = text;
  $('end-details').open = false;
  $('end').hidden = false;
  $('again-sound').focus();
}
