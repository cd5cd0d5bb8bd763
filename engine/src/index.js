// The page engine's entry: evaluated in the web app page by the native side.
import { startEngine } from './engine.js';

startEngine(window);
