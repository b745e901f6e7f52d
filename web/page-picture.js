// The picture's ways of drawing, each {kind, draw(image), read()}: draw
// shows a 320 x 200 ImageData, read gives the RGBA pixels just drawn, top
// row first (for the test). The program gives each frame ready to draw,
// its colours looked up by its own code.
'use strict';

// A 2D canvas. The screen's is handed over as an OffscreenCanvas: its
// pictures go to the compositor as they are drawn, without a frame of the
// whole page each time, which took chromium's page process about half
// again the CPU.
function canvasPicture(canvas) {
  // Opaque: the compositor need not blend the picture with the page.
  const context = canvas.getContext('2d', { alpha: false });
  return {
    kind: '2d',
    draw(image) { context.putImageData(image, 0, 0); },
    read: () => context.getImageData(0, 0, 320, 200).data,
  };
}

function offscreen(canvas) {
  return canvas.transferControlToOffscreen ? canvas.transferControlToOffscreen() : canvas;
}

// WebGL, where a graphics processor draws it: the picture as one texture,
// read at its texels' centres without filtering; the canvas stays 320 x 200
// and the page scales it as it scales the 2D one. WebGL drawn by the
// processor (headless chromium's) cost all the browser's processes more
// than the 2D canvas, and headless firefox has no WebGL at all.
const kVertexShader = `
attribute vec2 corner;
varying vec2 at;
void main() {
  at = vec2(corner.x + 1.0, 1.0 - corner.y) * 0.5;
  gl_Position = vec4(corner, 0.0, 1.0);
}`;
const kFragmentShader = `
precision highp float;
uniform sampler2D screen;
varying vec2 at;
void main() {
  gl_FragColor = texture2D(screen, at);
}`;

function glPicture(canvas) {
  const options = { alpha: false, antialias: false, depth: false, stencil: false, preserveDrawingBuffer: false };
  const gl = canvas.getContext('webgl', options);
  if (!gl) return null;
  const compile = (type, text) => {
    const shader = gl.createShader(type);
    gl.shaderSource(shader, text);
    gl.compileShader(shader);
    return shader;
  };
  const program = gl.createProgram();
  gl.attachShader(program, compile(gl.VERTEX_SHADER, kVertexShader));
  gl.attachShader(program, compile(gl.FRAGMENT_SHADER, kFragmentShader));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const corner = gl.getAttribLocation(program, 'corner');
  gl.enableVertexAttribArray(corner);
  gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
  gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
  for (const [key, value] of [[gl.TEXTURE_MIN_FILTER, gl.NEAREST], [gl.TEXTURE_MAG_FILTER, gl.NEAREST],
    [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]])
    gl.texParameteri(gl.TEXTURE_2D, key, value);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 320, 200, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
  gl.uniform1i(gl.getUniformLocation(program, 'screen'), 0);
  gl.viewport(0, 0, 320, 200);
  return {
    kind: 'webgl',
    draw(image) {
      // The bytes as they are: an ImageData could be converted between colour spaces.
      const { buffer, byteOffset } = image.data;
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 320, 200, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(buffer, byteOffset, 256000));
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    },
    read() {
      // WebGL's rows run bottom up.
      const rows = new Uint8Array(320 * 200 * 4);
      gl.readPixels(0, 0, 320, 200, gl.RGBA, gl.UNSIGNED_BYTE, rows);
      const pixels = new Uint8Array(rows.length);
      for (let y = 0; y < 200; ++y) pixels.set(rows.subarray((199 - y) * 1280, (200 - y) * 1280), y * 1280);
      return pixels;
    },
  };
}

// Whether WebGL is drawn by a graphics processor, asked of a canvas of its
// own (a canvas that has had a WebGL context can have no other). Browsers
// name their software drawers.
function graphicsProcessor() {
  const gl = document.createElement('canvas').getContext('webgl', { failIfMajorPerformanceCaveat: true });
  if (!gl) return false;
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const name = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
  const lose = gl.getExtension('WEBGL_lose_context');
  if (lose) lose.loseContext();
  return !/SwiftShader|llvmpipe|softpipe|software/i.test(name);
}
